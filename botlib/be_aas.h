// be_aas.h: the navigation vocabulary every navigation and movement file shares: the bits
// that the navigation file's records carry (area contents, area flags, face flags,
// presence types), the travel types of reachabilities and the travel flags routes are
// asked with. The values are stored in navigation files and handed to game modules, so
// they are fixed.
#pragma once

// Area contents (area settings).
enum : int {
	AREACONTENTS_WATER = 0x1,
	AREACONTENTS_LAVA = 0x2,
	AREACONTENTS_SLIME = 0x4,
	AREACONTENTS_CLUSTERPORTAL = 0x8,   // the area separates two clusters
	AREACONTENTS_ROUTEPORTAL = 0x20,    // chosen by the portal search, with CLUSTERPORTAL
	AREACONTENTS_TELEPORTER = 0x40,
	AREACONTENTS_JUMPPAD = 0x80,
	AREACONTENTS_DONOTENTER = 0x100,
	AREACONTENTS_VIEWPORTAL = 0x200,    // the map forces a cluster portal here
	AREACONTENTS_NOTTEAM1 = 0x800,
	AREACONTENTS_NOTTEAM2 = 0x1000,
};

// Area flags (area settings).
enum : int {
	AREA_GROUNDED = 0x1,  // a player can stand in the area
	AREA_LADDER = 0x2,    // the area has ladder faces
	AREA_LIQUID = 0x4,    // in water, slime or lava
	AREA_DISABLED = 0x8,  // routing does not enter it (set at run time)
	AREA_BRIDGE = 0x10,
	AREA_WEAPONJUMP = 0x2000,  // a weapon-jump target
};

// Face flags.
enum : int {
	FACE_SOLID = 0x1,   // nobody passes the face
	FACE_LADDER = 0x2,  // a ladder surface
	FACE_GROUND = 0x4,  // a player can stand on it
};

// Presence types: a set of bits; an area carries the types whose box fits in it.
enum : int {
	PRESENCE_NONE = 1,
	PRESENCE_NORMAL = 2,  // standing box (-15, -15, -24) to (15, 15, 32)
	PRESENCE_CROUCH = 4,  // crouching box (-15, -15, -24) to (15, 15, 8)
};

// Travel types: bits 0-23 of a reachability's travel type field; bits 24 and 25 say that
// the way is not for team 1 or team 2.
enum : int {
	TRAVEL_INVALID = 1,
	TRAVEL_WALK = 2,
	TRAVEL_CROUCH = 3,
	TRAVEL_BARRIERJUMP = 4,
	TRAVEL_JUMP = 5,
	TRAVEL_LADDER = 6,
	TRAVEL_WALKOFFLEDGE = 7,
	TRAVEL_SWIM = 8,
	TRAVEL_WATERJUMP = 9,
	TRAVEL_TELEPORT = 10,
	TRAVEL_ELEVATOR = 11,
	TRAVEL_ROCKETJUMP = 12,
	TRAVEL_BFGJUMP = 13,  // nothing creates it
	TRAVEL_GRAPPLEHOOK = 14,
	TRAVEL_JUMPPAD = 18,
	TRAVEL_FUNCBOB = 19,
	MAX_TRAVELTYPES = 32,
	TRAVELTYPE_MASK = 0xFFFFFF,
	TRAVELFLAG_NOTTEAM1 = 1 << 24,
	TRAVELFLAG_NOTTEAM2 = 2 << 24,
};

// Travel flags: the kinds of travel a route may use, and the kinds of areas it may pass.
enum : int {
	TFL_INVALID = 0x1,
	TFL_WALK = 0x2,
	TFL_CROUCH = 0x4,
	TFL_BARRIERJUMP = 0x8,
	TFL_JUMP = 0x10,
	TFL_LADDER = 0x20,
	TFL_WALKOFFLEDGE = 0x80,
	TFL_SWIM = 0x100,
	TFL_WATERJUMP = 0x200,
	TFL_TELEPORT = 0x400,
	TFL_ELEVATOR = 0x800,
	TFL_ROCKETJUMP = 0x1000,
	TFL_BFGJUMP = 0x2000,
	TFL_GRAPPLEHOOK = 0x4000,
	TFL_DOUBLEJUMP = 0x8000,   // nothing creates it
	TFL_RAMPJUMP = 0x10000,    // nothing creates it
	TFL_STRAFEJUMP = 0x20000,  // nothing creates it
	TFL_JUMPPAD = 0x40000,
	TFL_AIR = 0x80000,    // the area holds no water, slime or lava
	TFL_WATER = 0x100000,
	TFL_SLIME = 0x200000,
	TFL_LAVA = 0x400000,
	TFL_DONOTENTER = 0x800000,
	TFL_FUNCBOB = 0x1000000,
	TFL_BRIDGE = 0x4000000,
	TFL_NOTTEAM1 = 0x8000000,
	TFL_NOTTEAM2 = 0x10000000,
	// The set used when the library asks for routes itself.
	TFL_DEFAULT = TFL_WALK | TFL_CROUCH | TFL_BARRIERJUMP | TFL_JUMP | TFL_LADDER | TFL_WALKOFFLEDGE | TFL_SWIM |
	              TFL_WATERJUMP | TFL_TELEPORT | TFL_ELEVATOR | TFL_AIR | TFL_WATER | TFL_JUMPPAD | TFL_FUNCBOB,
};
static_assert(TFL_DEFAULT == 0x11C0FBE);
