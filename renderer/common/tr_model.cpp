// tr_model.cpp: the model registry: handles 1..numModels-1 name loaded models, model 0 is
// the empty kind that every unknown handle stands for. The world loader allocates one
// brush model per submodel ("*0", "*1", ...). Model files go to the loaders of
// modelLoaders (bone and IQM formats, then triangle models) by extension first; a name
// that failed keeps its type-0 record, so asking again reads no file. Also the tag and
// bounds queries and listModels.

#include <cstring>

#include "renderer/common/tr_local.h"
#include "renderer/common/tr_model_iqm.h"
#include "renderer/common/tr_model_mdr.h"

// An index outside 1..numModels-1, zero and negative values included, gives model 0, so callers
// can read the result without a range test. With 5 models, handles 1 to 4 find their own record
// and 5 gives model 0. R_ModelInit must have run first, since models[0] is read unchecked.
renderModel_t *R_GetModelByHandle(qhandle_t index) {
	if (index < 1 || index >= tr.numModels)
		return tr.models[0];
	return tr.models[index];
}

// Takes the next free slot of tr.models and writes the slot number into the record, so a loader
// can return mod->index as the handle. Gives null once the table is full, which the caller has to
// test.
renderModel_t *R_AllocModel(void) {
	if (tr.numModels == MAX_MOD_KNOWN)
		return nullptr;
	renderModel_t *mod = (renderModel_t *)ri.Hunk_Alloc(sizeof(renderModel_t), h_low);
	mod->index = tr.numModels;
	tr.models[tr.numModels++] = mod;
	return mod;
}

// Has to run before the first registration: the first record made gets index 0, the value
// RE_RegisterModel returns for failure.
void R_ModelInit(void) {
	tr.numModels = 0;
	renderModel_t *mod = R_AllocModel();
	mod->type = MOD_BAD;
}

// ---- Registration ---------------------------------------------------------------------------------

struct modelLoader_t {
	const char *ext;
	// Returns the model's handle, or 0 to let RE_RegisterModel go on to the next format.
	qhandle_t (*load)(const char *name, renderModel_t *mod);
};
// The order here is also the order of the fallback: iqm is tried first, md3 last.
static const modelLoader_t modelLoaders[] = {
	{"iqm", R_RegisterIQM},
	{"mdr", R_RegisterMDR},
	{"md3", R_RegisterMD3},
};
constexpr int numModelLoaders = sizeof(modelLoaders) / sizeof(modelLoaders[0]);

// The record is taken before a file is read and stays in the table whatever the loaders return, so
// a name that fails still uses up one slot.
qhandle_t RE_RegisterModel(const char *name) {
	if (!name || !name[0]) {
		ri.Printf(PRINT_WARNING, "RE_RegisterModel: NULL name\n");
		return 0;
	}
	// A longer name would be cut in localName, and the cut name would then be looked for on disk.
	if (strlen(name) >= MAX_YPATH) {
		ri.Printf(PRINT_WARNING, "Model name exceeds MAX_YPATH\n");
		return 0;
	}
	// The comparison heeds case, so the same name in other letters gets a second record.
	for (int h = 1; h < tr.numModels; h++) {
		renderModel_t *mod = tr.models[h];
		if (!strcmp(mod->name, name))
			return mod->type == MOD_BAD ? 0 : h;
	}
	renderModel_t *mod = R_AllocModel();
	if (!mod) {
		ri.Printf(PRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
		return 0;
	}
	Y_strncpyz(mod->name, name, sizeof(mod->name));
	mod->type = MOD_BAD;
	mod->numLods = 0;

	char localName[MAX_YPATH];
	Y_strncpyz(localName, name, sizeof(localName));
	// The extension: after the last '.' of the last path component.
	char *dot = strrchr(localName, '.');
	// A dot in a folder name starts no extension: in "models/v1.2/box" the last dot stands before
	// the last slash, so the name counts as having none.
	const char *slash = strrchr(localName, '/');
	if (dot && slash && dot < slash)
		dot = nullptr;

	int orgLoader = -1;
	if (dot) {
		for (int i = 0; i < numModelLoaders; i++) {
			if (!Y_stricmp(dot + 1, modelLoaders[i].ext)) {
				orgLoader = i;
				break;
			}
		}
	}
	// For "models/box.md3" the md3 loader goes first; if it gives 0, the name is cut to
	// "models/box" and iqm and mdr follow. An unknown extension is kept, so "box.xyz" is tried as
	// "box.xyz.iqm".
	if (orgLoader >= 0) {
		const qhandle_t h = modelLoaders[orgLoader].load(localName, mod);
		if (h)
			return h;
		*dot = '\0';  // try the other formats under the stripped name
	}
	for (int i = 0; i < numModelLoaders; i++) {
		if (i == orgLoader)
			continue;
		char altName[MAX_YPATH * 2];
		snprintf(altName, sizeof(altName), "%s.%s", localName, modelLoaders[i].ext);
		const qhandle_t h = modelLoaders[i].load(altName, mod);
		if (h) {
			if (orgLoader >= 0)
				ri.Printf(PRINT_DEVELOPER, "WARNING: %s not present, using %s instead\n", name, altName);
			return h;
		}
	}
	mod->type = MOD_BAD;
	return 0;
}

// ---- Queries ----------------------------------------------------------------------------------------

static const md3Tag_t *R_GetTag(const md3Header_t *header, int frame, const char *tagName) {
	// Tags lie frame after frame, numTags to a frame: with 3 tags, frame 2 starts at tag 6.
	frame = R_ClampFrame(frame, header->numFrames);
	const md3Tag_t *tag = (const md3Tag_t *)((const byte *)header + header->ofsTags) + frame * header->numTags;
	for (int i = 0; i < header->numTags; i++, tag++) {
		if (!strcmp(tag->name, tagName))
			return tag;
	}
	return nullptr;
}

// The weight of endFrame is frac, so 0.25 takes three quarters of startFrame. The tag is filled
// either way: when it is not found, it becomes the identity at the origin and the result is 0.
int R_LerpTag(orientation_t *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName) {
	const renderModel_t *model = R_GetModelByHandle(handle);
	if (model && model->type == MOD_IQM && tagName)
		return R_IQMLerpTag(tag, (const iqmModelData_t *)model->modelData, startFrame, endFrame, frac, tagName);
	const md3Tag_t *start = nullptr, *end = nullptr;
	// Declared out here because start and end may point at them until the mix is done.
	md3Tag_t startBone, endBone;
	if (model && model->type == MOD_MESH && model->md3[0] && tagName) {
		start = R_GetTag(model->md3[0], startFrame, tagName);
		end = R_GetTag(model->md3[0], endFrame, tagName);
	} else if (model && model->type == MOD_MDR && tagName) {
		start = R_GetAnimTag((const mdrHeader_t *)model->modelData, startFrame, tagName, &startBone);
		end = R_GetAnimTag((const mdrHeader_t *)model->modelData, endFrame, tagName, &endBone);
	}
	if (!start || !end) {
		AxisClear(tag->axis);
		VectorClear(tag->origin);
		return 0;
	}
	const float frontLerp = frac, backLerp = 1.0f - frac;
	for (int i = 0; i < 3; i++) {
		tag->origin[i] = start->origin[i] * backLerp + end->origin[i] * frontLerp;
		tag->axis[0][i] = start->axis[0][i] * backLerp + end->axis[0][i] * frontLerp;
		tag->axis[1][i] = start->axis[1][i] * backLerp + end->axis[1][i] * frontLerp;
		tag->axis[2][i] = start->axis[2][i] * backLerp + end->axis[2][i] * frontLerp;
	}
	// Mixing unit axes shortens them: halfway between two at right angles the length is only 0.71.
	VectorNormalize(tag->axis[0]);
	VectorNormalize(tag->axis[1]);
	VectorNormalize(tag->axis[2]);
	return 1;
}

// Animated kinds give the box of their first frame, not one around all frames; a model without a
// box gives a box of zero size at the origin.
void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
	const renderModel_t *model = R_GetModelByHandle(handle);
	if (model && model->type == MOD_BRUSH && model->bmodel) {
		VectorCopy(model->bmodel->bounds[0], mins);
		VectorCopy(model->bmodel->bounds[1], maxs);
		return;
	}
	if (model && model->type == MOD_MESH && model->md3[0]) {
		const md3Frame_t *frame = (const md3Frame_t *)((const byte *)model->md3[0] + model->md3[0]->ofsFrames);
		VectorCopy(frame->bounds[0], mins);
		VectorCopy(frame->bounds[1], maxs);
		return;
	}
	if (model && model->type == MOD_IQM && ((const iqmModelData_t *)model->modelData)->frameBounds) {
		const float *b = ((const iqmModelData_t *)model->modelData)->frameBounds;
		VectorCopy(b, mins);
		VectorCopy(b + 3, maxs);
		return;
	}
	if (model && model->type == MOD_MDR) {
		const mdrFrame_t *frame = MDR_Frame((const mdrHeader_t *)model->modelData, 0);
		VectorCopy(frame->bounds[0], mins);
		VectorCopy(frame->bounds[1], maxs);
		return;
	}
	VectorClear(mins);
	VectorClear(maxs);
}

void R_Modellist_f(void) {
	int total = 0;
	for (int i = 1; i < tr.numModels; i++) {
		const renderModel_t *mod = tr.models[i];
		int lods = 1;
		// A level that shares its mesh with the one before it is not counted again.
		if (mod->md3[1] && mod->md3[1] != mod->md3[0])
			lods++;
		if (mod->md3[2] && mod->md3[2] != mod->md3[1])
			lods++;
		ri.Printf(PRINT_ALL, "%8i : (%i) %s\n", mod->dataSize, lods, mod->name);
		total += mod->dataSize;
	}
	ri.Printf(PRINT_ALL, "%8i : Total models\n", total);
}
