// tr_model_mdr.cpp: bone models. The loader rebuilds the file compactly in one hunk block:
// the header, every frame plain (compressed bones expanded once here), the levels of
// detail with their surfaces, vertexes (each with its weights) and triangles, then the
// tags. Every read is checked against the file's declared data and every write against
// the block, and bone numbers and triangle indexes against their counts, so the back
// end's skinning can trust what it reads. Per frame the entity pass culls the model by
// its frames' spheres and boxes, picks the level of detail and adds one draw surface per
// surface of that level; tags are bones named by tag records.

#include <cctype>
#include <cstdint>
#include <cstring>

#include "renderer/common/tr_model_mdr.h"

// ---- Loading ------------------------------------------------------------------------------------

void MC_UnCompress(float mat[3][4], const byte *comp) {
	// Each value is put together from two bytes, low byte first, so comp needs no alignment. The
	// first three fill the translation column and the other nine the rotation, row by row: 32832
	// gives a translation of 1.0, 65534 a rotation entry of 1.0, and 32768 is zero in both.
	int v[12];
	for (int k = 0; k < 12; k++)
		v[k] = comp[k * 2] | (comp[k * 2 + 1] << 8);
	mat[0][3] = (float)(v[0] - 32768) / 64.0f;
	mat[1][3] = (float)(v[1] - 32768) / 64.0f;
	mat[2][3] = (float)(v[2] - 32768) / 64.0f;
	const float s = 1.0f / 32766.0f;
	for (int k = 0; k < 9; k++)
		mat[k / 3][k % 3] = (float)(v[3 + k] - 32768) * s;
}

namespace {

// The file's data (up to its declared end) and the block being built, with the checks
// every copy goes through.
struct mdrLoad_t {
	const byte *file;
	// The end the header declares, which may lie before the end of the buffer.
	int64_t fileEnd;
	byte *block;
	int64_t blockEnd;
	int numBones;
	const char *name;
};

// The size is compared with the room left instead of adding it to the offset, so no sum can
// overflow. An empty range exactly at the end passes.
bool InFile(const mdrLoad_t &l, int64_t ofs, int64_t size) {
	return ofs >= 0 && size >= 0 && ofs <= l.fileEnd && size <= l.fileEnd - ofs;
}
bool InBlock(const mdrLoad_t &l, int64_t ofs, int64_t size) {
	return ofs >= 0 && size >= 0 && ofs <= l.blockEnd && size <= l.blockEnd - ofs;
}

// Returns false so that a failed check can warn and leave in one statement.
bool Broken(const mdrLoad_t &l) {
	ri.Printf(PRINT_WARNING, "R_LoadMDR: %s has broken structure.\n", l.name);
	return false;
}

// A name field cut to fit and lower-cased as the surface lookups compare it.
void CopyName(char *out, const char *in, size_t size, bool lower) {
	Y_strncpyz(out, in, (int)size);
	if (lower)
		for (char *c = out; *c; c++)
			*c = (char)tolower((unsigned char)*c);
}

// One file surface at src into the block at dst; *srcNext and *dstEnd say where the next
// ones go.
bool LoadSurface(const mdrLoad_t &l, int64_t src, int64_t dst, int64_t *srcNext, int64_t *dstEnd) {
	if (!InFile(l, src, sizeof(mdrSurface_t)) || !InBlock(l, dst, sizeof(mdrSurface_t)))
		return Broken(l);
	// File offsets may be unaligned, so records are copied out before their fields are read. In
	// the block every record size is a multiple of four, which lets the loader write through casts
	// there.
	mdrSurface_t in;
	memcpy(&in, l.file + src, sizeof(in));
	mdrSurface_t *out = (mdrSurface_t *)(l.block + dst);
	memset(out, 0, sizeof(*out));
	// The draw list takes the surface by a pointer to this first field, so it must hold the
	// surface kind.
	out->ident = SK_MDR;
	CopyName(out->name, in.name, sizeof(out->name), false);
	CopyName(out->shader, in.shader, sizeof(out->shader), false);
	// The block begins with the model header, so adding this to the surface's address leads back
	// to it.
	out->ofsHeader = (int)-dst;
	const char *label = out->name[0] ? out->name : "a surface";
	if (in.numVerts > MDR_MAX_VERTS) {
		ri.Printf(PRINT_WARNING, "R_LoadMDR: %s has more than %i verts on %s (%i).\n", l.name, MDR_MAX_VERTS, label,
		          in.numVerts);
		return false;
	}
	// Widened before multiplying, so a huge count can't wrap past the limit. Once this and the
	// sign test pass, numTriangles * 3 is at most 5997 and fits an int below.
	if ((int64_t)in.numTriangles * 3 > MDR_MAX_TRIANGLES * 3) {
		ri.Printf(PRINT_WARNING, "R_LoadMDR: %s has more than %i triangles on %s (%i).\n", l.name, MDR_MAX_TRIANGLES,
		          label, in.numTriangles);
		return false;
	}
	if (in.numVerts < 0 || in.numTriangles < 0)
		return Broken(l);
	// Lower-cased only now, so the warnings above show the name as the file spells it.
	CopyName(out->name, in.name, sizeof(out->name), true);
	const renderShader_t *sh = R_FindShader(out->shader, -1, true);
	// Index 0 stands for "no shader of its own"; R_MDRSurfaceShader turns it into the default
	// shader.
	out->shaderIndex = sh->defaulted ? 0 : sh->index;
	out->numVerts = in.numVerts;
	out->numTriangles = in.numTriangles;

	// Source offsets count from the file's surface, while the vertexes are packed right behind the
	// new surface record. s and d are absolute positions; the offsets stored in the record are
	// relative to dst.
	int64_t s = src + in.ofsVerts, d = dst + (int64_t)sizeof(mdrSurface_t);
	out->ofsVerts = (int)sizeof(mdrSurface_t);
	for (int i = 0; i < in.numVerts; i++) {
		// Vertexes vary in length, so the fixed part must be checked before numWeights can be
		// read, and then the whole: with two weights, 24 + 2 * 20 = 64 bytes.
		if (!InFile(l, s, sizeof(mdrVertex_t)))
			return Broken(l);
		mdrVertex_t v;
		memcpy(&v, l.file + s, sizeof(v));
		if (v.numWeights < 0)
			return Broken(l);
		const int64_t size = (int64_t)sizeof(mdrVertex_t) + (int64_t)v.numWeights * (int64_t)sizeof(mdrWeight_t);
		if (!InFile(l, s, size) || !InBlock(l, d, size))
			return Broken(l);
		memcpy(l.block + d, l.file + s, (size_t)size);
		const mdrWeight_t *w = (const mdrWeight_t *)(l.block + d + sizeof(mdrVertex_t));
		for (int k = 0; k < v.numWeights; k++)
			if (w[k].boneIndex < 0 || w[k].boneIndex >= l.numBones)
				return Broken(l);
		s += size;
		d += size;
	}
	const int64_t triSize = (int64_t)in.numTriangles * (int64_t)sizeof(mdrTriangle_t);
	s = src + in.ofsTriangles;
	if (!InFile(l, s, triSize) || !InBlock(l, d, triSize))
		return Broken(l);
	out->ofsTriangles = (int)(d - dst);
	memcpy(l.block + d, l.file + s, (size_t)triSize);
	const int *indexes = (const int *)(l.block + d);
	// Indexes count within this surface only, so a surface with triangles but no vertexes is
	// refused here.
	for (int i = 0; i < in.numTriangles * 3; i++)
		if (indexes[i] < 0 || indexes[i] >= in.numVerts)
			return Broken(l);
	d += triSize;
	// The packed length, by which the entity pass steps to the next surface. The source steps by
	// the file's own ofsEnd instead, as the file may hold data that is not copied, such as the
	// bone references.
	out->ofsEnd = (int)(d - dst);
	*srcNext = src + in.ofsEnd;
	*dstEnd = d;
	return true;
}

bool LoadFrames(const mdrLoad_t &l, const mdrHeader_t &in, int64_t *dstEnd) {
	const bool compressed = in.ofsFrames < 0;
	// With 10 bones a compressed frame takes 40 + 240 = 280 bytes and its plain form 56 + 480 =
	// 536, so source and destination advance by different steps.
	const int64_t inSize = compressed ? (int64_t)sizeof(mdrCompFrame_t) + (int64_t)l.numBones * MDR_COMP_BONE_SIZE
	                                  : MDR_FrameSize(l.numBones);
	const int64_t outSize = MDR_FrameSize(l.numBones);
	int64_t s = compressed ? -(int64_t)in.ofsFrames : in.ofsFrames, d = sizeof(mdrHeader_t);
	for (int f = 0; f < in.numFrames; f++, s += inSize, d += outSize) {
		if (!InFile(l, s, inSize) || !InBlock(l, d, outSize))
			return Broken(l);
		mdrFrame_t *out = (mdrFrame_t *)(l.block + d);
		if (!compressed) {
			memcpy(out, l.file + s, (size_t)outSize);
			out->name[sizeof(out->name) - 1] = '\0';
			continue;
		}
		// The 40 bytes of a compressed frame match the start of the plain record: bounds, origin
		// and radius. The name that follows has no source and is cleared.
		memcpy(out, l.file + s, sizeof(mdrCompFrame_t));
		memset(out->name, 0, sizeof(out->name));
		mdrBone_t *bones = (mdrBone_t *)(out + 1);
		for (int b = 0; b < l.numBones; b++)
			MC_UnCompress(bones[b].matrix, l.file + s + sizeof(mdrCompFrame_t) + b * MDR_COMP_BONE_SIZE);
	}
	*dstEnd = d;
	return true;
}

bool LoadMDR(renderModel_t *mod, const byte *buffer, int fileSize, const char *name) {
	// The cast keeps the comparison signed; against a plain sizeof a negative size would count as
	// huge and pass.
	if (fileSize < (int)sizeof(mdrHeader_t))
		return false;
	mdrHeader_t in;
	memcpy(&in, buffer, sizeof(in));
	if (in.version != MDR_VERSION) {
		ri.Printf(PRINT_WARNING, "R_LoadMDR: %s has wrong version (%i should be %i)\n", name, in.version, MDR_VERSION);
		return false;
	}
	if (in.ofsEnd > fileSize) {
		ri.Printf(PRINT_WARNING, "R_LoadMDR: Header of %s is broken. Wrong filesize declared!\n", name);
		return false;
	}
	mdrLoad_t l = {buffer, in.ofsEnd, nullptr, 0, in.numBones, name};
	if (in.numBones > MDR_MAX_BONES) {
		ri.Printf(PRINT_WARNING, "R_LoadMDR: %s has more than %i bones (%i).\n", name, MDR_MAX_BONES, in.numBones);
		return false;
	}
	if (in.numBones < 0 || in.numFrames < 0)
		return Broken(l);
	// Expanding adds 16 bytes a frame for the name and 24 a bone, since 24 packed bytes become 48.
	// For 100 frames of 50 bones that is 1600 + 120000 bytes on top of the file's size.
	int64_t size = in.ofsEnd;
	if (in.ofsFrames < 0)
		size += (int64_t)in.numFrames * 16 + (int64_t)in.numFrames * in.numBones * 24;
	// Settled before allocating: the header and all plain frames must fit, and the total must fit
	// an int, because the allocation size and the stored offsets are ints.
	if (in.ofsEnd < (int)sizeof(mdrHeader_t) || size > INT32_MAX ||
	    (int64_t)sizeof(mdrHeader_t) + (int64_t)in.numFrames * MDR_FrameSize(in.numBones) > size)
		return Broken(l);
	if (in.numFrames < 1) {
		ri.Printf(PRINT_WARNING, "R_LoadMDR: %s has no frames\n", name);
		return false;
	}
	if (in.numLODs < 0 || in.numTags < 0)
		return Broken(l);

	l.block = (byte *)ri.Hunk_Alloc((int)size, h_low);
	l.blockEnd = size;
	mdrHeader_t *out = (mdrHeader_t *)l.block;
	out->ident = in.ident;
	out->version = in.version;
	CopyName(out->name, in.name, sizeof(out->name), false);
	out->numFrames = in.numFrames;
	out->numBones = in.numBones;
	out->numLODs = in.numLODs;
	out->numTags = in.numTags;
	out->ofsFrames = (int)sizeof(mdrHeader_t);

	// The running write position in the block; each part starts where the one before it ended.
	int64_t d;
	if (!LoadFrames(l, in, &d))
		return false;
	out->ofsLODs = (int)d;
	int64_t srcLod = in.ofsLODs;
	for (int lod = 0; lod < in.numLODs; lod++) {
		if (!InFile(l, srcLod, sizeof(mdrLOD_t)) || !InBlock(l, d, sizeof(mdrLOD_t)))
			return Broken(l);
		mdrLOD_t lodIn;
		memcpy(&lodIn, l.file + srcLod, sizeof(lodIn));
		if (lodIn.numSurfaces < 0)
			return Broken(l);
		mdrLOD_t *lodOut = (mdrLOD_t *)(l.block + d);
		const int64_t lodStart = d;
		lodOut->numSurfaces = lodIn.numSurfaces;
		lodOut->ofsSurfaces = (int)sizeof(mdrLOD_t);
		d += sizeof(mdrLOD_t);
		int64_t srcSurf = srcLod + lodIn.ofsSurfaces;
		for (int i = 0; i < lodIn.numSurfaces; i++) {
			// Both positions go in by value and come back through the pointers, so the same
			// variables can serve as input and output. Each surface needs at least 168 bytes of
			// the block, so an absurd surface count ends at the block check.
			if (!LoadSurface(l, srcSurf, d, &srcSurf, &d))
				return false;
		}
		// The level's length is known only after its surfaces are written, hence the remembered
		// start.
		lodOut = (mdrLOD_t *)(l.block + lodStart);
		lodOut->ofsEnd = (int)(d - lodStart);
		srcLod += lodIn.ofsEnd;
	}

	const int64_t tagSize = (int64_t)in.numTags * (int64_t)sizeof(mdrTag_t);
	if (!InFile(l, in.ofsTags, tagSize) || !InBlock(l, d, tagSize))
		return Broken(l);
	out->ofsTags = (int)d;
	for (int i = 0; i < in.numTags; i++) {
		mdrTag_t tag;
		memcpy(&tag, l.file + in.ofsTags + i * (int64_t)sizeof(mdrTag_t), sizeof(tag));
		// R_GetAnimTag indexes the bones with this number without testing it again.
		if (tag.boneIndex < 0 || tag.boneIndex >= in.numBones)
			return Broken(l);
		mdrTag_t *t = (mdrTag_t *)(l.block + d) + i;
		t->boneIndex = tag.boneIndex;
		CopyName(t->name, tag.name, sizeof(t->name), false);
	}
	out->ofsEnd = (int)(d + tagSize);

	// The model is filled in only after every check has passed; on failure R_RegisterMDR marks it
	// bad.
	mod->type = MOD_MDR;
	mod->modelData = out;
	mod->numLods = in.numLODs;
	mod->dataSize += (int)size;
	return true;
}

}  // namespace

qhandle_t R_RegisterMDR(const char *name, renderModel_t *mod) {
	void *buf = nullptr;
	const int size = ri.FS_ReadFile(name, &buf);
	if (!buf)
		return 0;
	int ident = 0;
	// A file shorter than four bytes leaves ident at 0, which doesn't match, so LoadMDR is not
	// called.
	if (size >= 4)
		memcpy(&ident, buf, 4);
	const bool loaded = ident == MDR_IDENT && LoadMDR(mod, (const byte *)buf, size, name);
	ri.FS_FreeFile(buf);
	if (!loaded) {
		ri.Printf(PRINT_WARNING, "%s: couldn't load %s\n", "R_RegisterMDR", name);
		mod->type = MOD_BAD;
		return 0;
	}
	return mod->index;
}

// ---- Per frame ------------------------------------------------------------------------------------

int R_MDRComputeFogNum(const mdrHeader_t *header, const sceneEntity_t *ent) {
	// The frame number must already be in range; R_MDRAddAnimSurfaces corrects it before calling.
	const mdrFrame_t *frame = MDR_Frame(header, ent->e.frame);
	vec3_t centre;
	VectorAdd(frame->localOrigin, ent->e.origin, centre);
	return R_ModelFogNum(centre, frame->radius);
}

static renderShader_t *R_MDRSurfaceShader(const sceneEntity_t *ent, const mdrSurface_t *surf) {
	// A custom shader wins over a skin, and a skin over the surface's own shader. Skin 0 or one
	// out of range is passed over.
	if (ent->e.customShader)
		return R_GetShaderByHandle(ent->e.customShader);
	if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins)
		return R_SkinShaderForSurface(ent->e.customSkin, surf->name);
	return surf->shaderIndex > 0 ? R_GetShaderByHandle(surf->shaderIndex) : tr.defaultShader;
}

void R_MDRAddAnimSurfaces(sceneEntity_t *ent) {
	const renderModel_t *model = tr.currentModel;
	const mdrHeader_t *header = (const mdrHeader_t *)model->modelData;
	const bool personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.portalView;

	if (ent->e.renderfx & RF_WRAP_FRAMES) {
		// The loader refuses models without frames, so the divisor is at least 1. With 10 frames,
		// 13 wraps to 3, but -1 stays -1 and is caught by the range test below.
		ent->e.frame %= header->numFrames;
		ent->e.oldframe %= header->numFrames;
	}
	if (ent->e.frame < 0 || ent->e.frame >= header->numFrames || ent->e.oldframe < 0 ||
	    ent->e.oldframe >= header->numFrames) {
		ri.Printf(PRINT_DEVELOPER, "R_MDRAddAnimSurfaces: no such frame %d to %d for '%s'\n", ent->e.oldframe,
		          ent->e.frame, model->name);
		// Both are reset even if just one is wrong, and in the entity itself, so later readers see
		// valid frames.
		ent->e.frame = 0;
		ent->e.oldframe = 0;
	}

	if (R_CullModelFrames(MDR_Frame(header, ent->e.frame), MDR_Frame(header, ent->e.oldframe), ent) == CULL_OUT)
		return;
	// The loader accepts a model with no levels, which has tags but nothing to draw.
	if (header->numLODs <= 0)
		return;
	int lod = R_ComputeLOD(ent);
	if (lod >= header->numLODs)
		lod = header->numLODs - 1;

	const int shadows = cg_shadows ? cg_shadows->integer : 0;
	if (!personalModel || shadows > 1)
		R_SetupEntityLighting(&tr.refdef, ent);
	const int fogNum = R_MDRComputeFogNum(header, ent);

	const mdrLOD_t *level = (const mdrLOD_t *)((const byte *)header + header->ofsLODs);
	// Levels differ in length, so the chosen one is reached by stepping over those before it.
	for (int i = 0; i < lod; i++)
		level = (const mdrLOD_t *)((const byte *)level + level->ofsEnd);
	mdrSurface_t *surf = (mdrSurface_t *)((byte *)level + level->ofsSurfaces);
	for (int i = 0; i < level->numSurfaces; i++) {
		R_AddModelSurface((surfaceKind_t *)surf, R_MDRSurfaceShader(ent, surf), fogNum, personalModel, ent);
		surf = (mdrSurface_t *)((byte *)surf + surf->ofsEnd);
	}
}

md3Tag_t *R_GetAnimTag(const mdrHeader_t *header, int frame, const char *tagName, md3Tag_t *out) {
	const mdrTag_t *tag = (const mdrTag_t *)((const byte *)header + header->ofsTags);
	for (int i = 0; i < header->numTags; i++, tag++) {
		// The comparison is case-sensitive, as the loader keeps the case of tag names, and the
		// first match wins.
		if (strcmp(tag->name, tagName))
			continue;
		const mdrBone_t *bone = MDR_Bones(MDR_Frame(header, R_ClampFrame(frame, header->numFrames))) + tag->boneIndex;
		Y_strncpyz(out->name, tag->name, sizeof(out->name));
		for (int j = 0; j < 3; j++) {
			// The indexes are swapped because the tag's axes are the columns of the bone's
			// rotation: axis[1] is matrix[0][1], matrix[1][1], matrix[2][1]. The fourth column is
			// the origin.
			for (int k = 0; k < 3; k++)
				out->axis[j][k] = bone->matrix[k][j];
			out->origin[j] = bone->matrix[j][3];
		}
		return out;
	}
	return nullptr;
}
