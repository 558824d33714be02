// The start-node grid and the walk nodes change no answer: on tool worlds (as loaded, with
// every node's plane reversed, and with planes tilted off the axes), point location agrees
// with a plain walk from the root over the nodes and planes, and box traces and line area
// lists agree field for field with the same calls walking from the root by dot products.
// The points are every box boundary (points on the splitting planes), the middles between
// them and random points, with lines from them of random lengths and directions (many
// shorter than a grid cell, many straight up or down onto the floors), and points too big
// or not numbers, which the walk nodes' shortcut must leave to the dot product.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_lookup.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"

namespace {

using navtest::NavWorld;

// Point location as the tree alone answers it.
int PlainWalk(const vec3_t p) {
	int n = aasworld.numnodes > 1 ? 1 : 0;
	while (n > 0) {
		const aas_node_t &node = aasworld.nodes[n];
		const aas_plane_t &plane = aasworld.planes[node.planenum];
		n = node.children[!(DotProduct(p, plane.normal) - plane.dist > 0)];
	}
	return -n;
}

struct Line {
	vec3_t start, end;
	int presence;
};

struct Answers {
	std::vector<aas_trace_t> traces;
	std::vector<std::vector<int>> areas;
	std::vector<std::vector<float>> points;
};

Answers Ask(const std::vector<Line> &lines) {
	Answers out;
	for (Line l : lines) {
		out.traces.push_back(AAS_TraceClientBBox(l.start, l.end, l.presence, -1));
		int areas[64];
		vec3_t points[64];
		const int n = AAS_TraceAreas(l.start, l.end, areas, points, 64);
		out.areas.emplace_back(areas, areas + n);
		out.points.emplace_back(&points[0][0], &points[0][0] + 3 * n);
	}
	return out;
}

class NodeLookup : public NavWorld {
protected:
	// Points over the world's boxes and lines from them.
	void Sample(std::vector<std::array<float, 3>> *points, std::vector<Line> *lines) {
		std::set<float> axes[3];
		for (const navtest::ToolArea &a : areas_)
			for (int k = 0; k < 3; k++) {
				axes[k].insert(a.lo[k]);
				axes[k].insert(a.hi[k]);
			}
		std::vector<float> coords[3];
		for (int k = 0; k < 3; k++) {
			float previous = NAN;
			for (float b : axes[k]) {
				coords[k].push_back(b);
				if (!std::isnan(previous))
					coords[k].push_back((previous + b) / 2);
				previous = b;
			}
			coords[k].push_back(*axes[k].begin() - 200);
			coords[k].push_back(*axes[k].rbegin() + 200);
		}
		for (float x : coords[0])
			for (float y : coords[1])
				for (float z : coords[2])
					points->push_back({x, y, z});
		std::mt19937 rng(7);
		for (int i = 0; i < 3000; i++) {
			std::array<float, 3> p;
			for (int k = 0; k < 3; k++)
				p[k] = std::uniform_real_distribution<float>(*axes[k].begin() - 50, *axes[k].rbegin() + 50)(rng);
			points->push_back(p);
		}
		const float lengths[] = {0, 0.5f, 4, 12, 30, 81, 300};
		for (size_t i = 0; i < points->size(); i++) {
			const auto &p = (*points)[i];
			Line l;
			VectorSet(l.start, p[0], p[1], p[2]);
			const float len = lengths[i % 7];
			if (i % 3 == 0) {  // straight down, as the ground and gap tests trace
				VectorSet(l.end, p[0], p[1], p[2] - len);
			} else {
				const float yaw = std::uniform_real_distribution<float>(0, 6.2831853f)(rng);
				const float pitch = std::uniform_real_distribution<float>(-1, 1)(rng);
				VectorSet(l.end, p[0] + len * cosf(yaw), p[1] + len * sinf(yaw), p[2] + len * pitch);
			}
			l.presence = i % 2 ? PRESENCE_NORMAL : PRESENCE_CROUCH;
			lines->push_back(l);
		}
		// Walk nodes leave points with huge or missing coordinates to the dot product.
		const float odd[] = {NAN, INFINITY, -INFINITY, 1e31f, -3e38f};
		for (float v : odd)
			for (int k = 0; k < 3; k++) {
				std::array<float, 3> p = {100, 100, 40};
				p[k] = v;
				points->push_back(p);
				Line l;
				VectorSet(l.start, 100, 100, 40);
				VectorSet(l.end, p[0], p[1], p[2]);
				l.presence = PRESENCE_NORMAL;
				lines->push_back(l);
			}
	}

	// The answers of the world as loaded, of the same tree with every node on the other plane
	// of its pair (normals reversed, children swapped), and with a third of the planes
	// tilted off the axes.
	void ExpectSameAnswers() {
		{
			SCOPED_TRACE("as loaded");
			ExpectSameAnswersHere();
		}
		for (int i = 0; i < aasworld.numnodes; i++) {
			aas_node_t &n = aasworld.nodes[i];
			n.planenum ^= 1;
			std::swap(n.children[0], n.children[1]);
		}
		{
			SCOPED_TRACE("reversed");
			ExpectSameAnswersHere();
		}
		for (int i = 0; i < aasworld.numplanes; i += 3) {
			aas_plane_t &p = aasworld.planes[i];
			vec3_t n = {p.normal[0] + 0.01f, p.normal[1] + 0.02f, p.normal[2]};
			VectorNormalize(n);
			VectorCopy(n, p.normal);
		}
		SCOPED_TRACE("tilted");
		ExpectSameAnswersHere();
	}

	void ExpectSameAnswersHere() {
		AAS_InitNodeLookup(true);
		std::vector<std::array<float, 3>> points;
		std::vector<Line> lines;
		Sample(&points, &lines);
		int wrong = 0, inAreas = 0;
		for (const auto &p : points) {
			vec3_t v = {p[0], p[1], p[2]};
			const int area = AAS_PointAreaNum(v), plain = PlainWalk(v);
			inAreas += area != 0;
			if (area != plain && wrong++ < 10)
				ADD_FAILURE() << p[0] << " " << p[1] << " " << p[2] << ": " << area << ", the tree says " << plain;
		}
		EXPECT_GT(inAreas, 200);
		AAS_InitNodeLookup(true);
		const Answers grid = Ask(lines);
		// The reference: from the root, by the plain dot product at every node.
		AAS_InitNodeLookup(false);
		for (int i = 0; i < aasworld.numnodes; i++)
			aas_walknodes[i].axis = 8;
		const Answers tree = Ask(lines);
		AAS_InitNodeLookup(true);
		int stopped = 0;
		for (size_t i = 0; i < lines.size() && wrong < 10; i++) {
			const Line &l = lines[i];
			stopped += tree.traces[i].fraction < 1;
			// Bytes, so that equal NaNs compare equal.
			const bool samePoints = grid.points[i].size() == tree.points[i].size() &&
			                        (grid.points[i].empty() || !memcmp(grid.points[i].data(), tree.points[i].data(),
			                                                           grid.points[i].size() * sizeof(float)));
			if (memcmp(&grid.traces[i], &tree.traces[i], sizeof(aas_trace_t)) || grid.areas[i] != tree.areas[i] ||
			    !samePoints) {
				ADD_FAILURE() << "line " << l.start[0] << " " << l.start[1] << " " << l.start[2] << " to " << l.end[0]
				              << " " << l.end[1] << " " << l.end[2] << " answers apart";
				wrong++;
			}
		}
		EXPECT_GT(stopped, 500);
	}
};

TEST_F(NodeLookup, TwoRoomsAnswerAsTheTreeAlone) {
	Start(navtest::kTwoRooms);
	ExpectSameAnswers();
}

TEST_F(NodeLookup, StairsAndPoolAnswerAsTheTreeAlone) {
	Start(navtest::kStairsPool);
	ExpectSameAnswers();
}

}  // namespace
