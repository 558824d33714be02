// tr_null_public.h: what the recording null renderer library (tests only) shows its host
// besides GetRefAPI: the command list of the last frame it executed, decoded, and the
// pipelines shader finishing asked for, through its second entry NullRef_Record.
#pragma once

constexpr int NULLREF_MAX_COMMANDS = 65536;  // a full list holds at most this many records
constexpr int NULLREF_MAX_KEYS = 262144;     // the frame's draw surfaces, twice
constexpr int NULLREF_MAX_PIPELINES = 1152;  // distinct pipelines of a registration, as a device's registry

// A pipeline shader finishing asked for: the fields of the key that come from the shader.
struct nullPipeline_t {
	int shaderType;
	unsigned stateBits;
	int faceCulling;
	int polygonOffset;
	int mirror;
	int fogStage;
	int allowDiscard;
	bool createdNow;       // some request asked for it to be made at once
};

// One record of the list as the null back end read it.
struct nullCommand_t {
	int id;
	int offset;            // from the start of the list
	int size;              // the space it takes
	float color[4];        // CMD_SET_COLOR
	float rect[8];         // CMD_STRETCH_PIC: x, y, w, h, s1, t1, s2, t2
	const void *shader;    // CMD_STRETCH_PIC
	int buffer;            // CMD_SELECT_BUFFER
	int numDrawSurfs;      // CMD_DRAW_VIEW
	int viewport[4];       // CMD_DRAW_VIEW: x, y (from the bottom), width, height
	float fov[2];          // CMD_DRAW_VIEW: the view's horizontal and vertical field of view
	int screenMap;         // CMD_DRAW_VIEW: 1 begins the screen-map pass, 2 ends it after this view
	int firstKey;          // CMD_DRAW_VIEW: its sort keys, in order, from keys[firstKey]
	int numKeys;           //   (fewer than numDrawSurfs only when keys[] ran full)
};

struct nullRecord_t {
	int frames;            // lists executed
	int painted;           // of those, painted into a window
	int captureRequest;    // the capture bits pending when the last list was executed
	int images;            // images uploaded since the library was loaded
	int subImages;         // rectangles uploaded into images since the library was loaded
	int worldBuffers;      // static world buffers asked for since the library was loaded
	int worldSurfaces;     // the surfaces handed to the last of them
	bool wellFormed;       // the last list ended with CMD_END after known records only
	char problem[128];     // else what was wrong
	int numCommands;       // records of the last list, CMD_END included
	nullCommand_t commands[NULLREF_MAX_COMMANDS];
	int numKeys;
	unsigned keys[NULLREF_MAX_KEYS];  // the draw views' sort keys
	// The pipelines of this registration: every request, and the distinct ones by the index
	// answered (their place here).
	int pipelineRequests;
	int numPipelines;
	nullPipeline_t pipelines[NULLREF_MAX_PIPELINES];
};

typedef const nullRecord_t *(*NullRef_Record_t)(void);
