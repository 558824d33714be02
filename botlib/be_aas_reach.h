// be_aas_reach.h: the small questions about areas and faces that the reachability builders,
// routing and the bot code ask over and over: what kind of area this is, how large a face is
// and where its centre lies, an area's volume, how many reachabilities leave an area, and in
// which area an item at a point counts as lying. (The reachability computation itself is
// not built yet.)
#pragma once

#include "botlib/be_aas_def.h"

// Area tests on the loaded file's area settings; callers pass the file's own area numbers.
// Crouch, swim and liquid answer 0 or 1; the others the masked bit itself.
int AAS_AreaCrouch(int areanum);  // only a crouching box fits
int AAS_AreaSwim(int areanum);
int AAS_AreaLiquid(int areanum);
int AAS_AreaLava(int areanum);
int AAS_AreaSlime(int areanum);
int AAS_AreaGrounded(int areanum);
int AAS_AreaLadder(int areanum);
int AAS_AreaJumpPad(int areanum);
int AAS_AreaTeleporter(int areanum);
int AAS_AreaClusterPortal(int areanum);
int AAS_AreaDoNotEnter(int areanum);

// Export slot 15: the reachabilities leaving the area; an area outside 0 .. areas - 1
// reports an error and gives 0.
int AAS_AreaReachability(int areanum);

// The surface of a face as a fan of triangles from its first corner (0 below 3 edges).
float AAS_FaceArea(aas_face_t *face);
// The volume of an area from the pyramids its faces form with one of its corners.
float AAS_AreaVolume(int areanum);
// The mean of the face's edge vertexes; (0, 0, 0) for a face without edges.
void AAS_FaceCenter(int facenum, vec3_t center);
// The summed surface of the area's ground faces.
float AAS_AreaGroundFaceArea(int areanum);
// The first grounded or liquid area of an entity's links, else the first area; 0 for none.
int AAS_BestReachableLinkArea(aas_link_t *areas);
// The area an item at origin with that box counts as lying in, and the point a bot should
// go to (dropped onto the floor below when there is one within 50 units); 0 when none.
int AAS_BestReachableArea(vec3_t origin, vec3_t mins, vec3_t maxs, vec3_t goalorigin);
