// The flare visibility test: a point that passes the depth test marks its slot of the
// storage buffer (set 0, dynamic offset) and draws nothing. The depth test must come
// before the store, or every point would mark its slot.
#version 450

layout(early_fragment_tests) in;

layout(set = 0, binding = 0) buffer Storage {
	uint sampled;
};

void main() {
	sampled = 1u;
	discard;
}
