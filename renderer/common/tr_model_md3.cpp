// tr_model_md3.cpp: triangle models. The loader reads the levels of detail "%s_2", "%s_1"
// and the base file, checks each file's offsets, counts and indexes against its data
// before anything uses it, and copies it into the hunk to be used in place. Per frame the
// entity pass asks here for the level of detail (projected radius), the fog volume
// (the frame's sphere), the cull answer (spheres, then the box) and each surface's shader
// (custom shader, skin, then the surface's own records).

#include <cctype>
#include <cmath>
#include <cstring>

#include "renderer/common/tr_local.h"
#include "renderer/common/tr_model_mdr.h"

// ---- Loading ------------------------------------------------------------------------------------

// count records of size bytes at ofs lie within end bytes, 4-byte aligned (the data is
// read in place).
static bool R_MD3Within(int64_t ofs, int64_t count, int64_t size, int64_t end) {
	if (ofs < 0 || ofs > end || (ofs & 3) || count < 0)
		return false;
	return count <= (end - ofs) / size;
}

static bool R_MD3Damaged(const char *name, const char *what) {
	ri.Printf(PRINT_WARNING, "R_LoadMD3: %s is damaged: %s\n", name, what);
	return false;
}

// Whether a surface of the file fits its data and the limits; warns when not.
static bool R_CheckMD3Surface(const byte *data, int64_t ofs, int numFrames, int64_t end, const char *name) {
	if (!R_MD3Within(ofs, 1, sizeof(md3Surface_t), end))
		return R_MD3Damaged(name, "a surface lies outside the data");
	const md3Surface_t *surf = (const md3Surface_t *)(data + ofs);
	char surfName[MAX_YPATH];
	Y_strncpyz(surfName, surf->name, sizeof(surfName));
	const char *label = surfName[0] ? surfName : "a surface";
	if (surf->numVerts < 0 || surf->numTriangles < 0 || surf->numShaders < 0)
		return R_MD3Damaged(name, "a surface has a negative count");
	if (surf->numVerts > MD3_MAX_VERTS) {
		ri.Printf(PRINT_WARNING, "R_LoadMD3: %s has more than %i verts on %s (%i).\n", name, MD3_MAX_VERTS, label,
		          surf->numVerts);
		return false;
	}
	if (surf->numTriangles > MD3_MAX_TRIANGLES) {
		ri.Printf(PRINT_WARNING, "R_LoadMD3: %s has more than %i triangles on %s (%i).\n", name, MD3_MAX_TRIANGLES,
		          label, surf->numTriangles);
		return false;
	}
	if (!R_MD3Within(ofs + surf->ofsTriangles, surf->numTriangles, sizeof(md3Triangle_t), end) ||
	    !R_MD3Within(ofs + surf->ofsShaders, surf->numShaders, sizeof(md3Shader_t), end) ||
	    !R_MD3Within(ofs + surf->ofsSt, surf->numVerts, sizeof(md3St_t), end) ||
	    !R_MD3Within(ofs + surf->ofsXyzNormals, (int64_t)numFrames * surf->numVerts, sizeof(md3XyzNormal_t), end))
		return R_MD3Damaged(name, "a surface's arrays lie outside the data");
	const int *indexes = (const int *)(data + ofs + surf->ofsTriangles);
	for (int i = 0; i < surf->numTriangles * 3; i++) {
		if (indexes[i] < 0 || indexes[i] >= surf->numVerts)
			return R_MD3Damaged(name, "a triangle index is past the surface's vertexes");
	}
	if (surf->ofsEnd < (int)sizeof(md3Surface_t) || (surf->ofsEnd & 3) || ofs + surf->ofsEnd > end)
		return R_MD3Damaged(name, "a surface's end lies outside the data");
	return true;
}

// Whether the file of fileSize bytes can be used in place; warns when not.
static bool R_CheckMD3(const byte *data, int fileSize, const char *name) {
	const md3Header_t *h = (const md3Header_t *)data;
	if (fileSize < (int)sizeof(md3Header_t))
		return R_MD3Damaged(name, "shorter than its header");
	if (h->version != MD3_VERSION) {
		ri.Printf(PRINT_WARNING, "R_LoadMD3: %s has wrong version (%i should be %i)\n", name, h->version,
		          MD3_VERSION);
		return false;
	}
	if (h->ofsEnd < (int)sizeof(md3Header_t) || h->ofsEnd > fileSize)
		return R_MD3Damaged(name, "its size is past the file");
	if (h->numFrames < 0 || h->numTags < 0 || h->numSurfaces < 0)
		return R_MD3Damaged(name, "a negative count");
	if (h->numFrames == 0) {
		ri.Printf(PRINT_WARNING, "R_LoadMD3: %s has no frames\n", name);
		return false;
	}
	const int64_t end = h->ofsEnd;
	if (!R_MD3Within(h->ofsFrames, h->numFrames, sizeof(md3Frame_t), end))
		return R_MD3Damaged(name, "the frames lie outside the data");
	// numFrames is below end / 56 here, so the product stays far from overflow.
	if (!R_MD3Within(h->ofsTags, (int64_t)h->numFrames * h->numTags, sizeof(md3Tag_t), end))
		return R_MD3Damaged(name, "the tags lie outside the data");
	int64_t ofs = h->ofsSurfaces;
	for (int i = 0; i < h->numSurfaces; i++) {
		if (!R_CheckMD3Surface(data, ofs, h->numFrames, end, name))
			return false;
		ofs += ((const md3Surface_t *)(data + ofs))->ofsEnd;
	}
	return true;
}

// Copies a checked file into the hunk and prepares its surfaces: kind, name, shaders.
static md3Header_t *R_LoadMD3(renderModel_t *mod, const byte *data) {
	const md3Header_t *file = (const md3Header_t *)data;
	md3Header_t *h = (md3Header_t *)ri.Hunk_Alloc(file->ofsEnd, h_low);
	memcpy(h, data, file->ofsEnd);
	mod->type = MOD_MESH;
	mod->dataSize += h->ofsEnd;

	md3Surface_t *surf = (md3Surface_t *)((byte *)h + h->ofsSurfaces);
	for (int i = 0; i < h->numSurfaces; i++) {
		surf->ident = SK_MD3;
		surf->name[MAX_YPATH - 1] = '\0';
		for (char *c = surf->name; *c; c++)
			*c = (char)tolower((unsigned char)*c);
		// "body_1" names the surface "body" in every level of detail.
		const int len = (int)strlen(surf->name);
		if (len > 2 && surf->name[len - 2] == '_')
			surf->name[len - 2] = '\0';
		md3Shader_t *shader = (md3Shader_t *)((byte *)surf + surf->ofsShaders);
		for (int j = 0; j < surf->numShaders; j++, shader++) {
			shader->name[MAX_YPATH - 1] = '\0';
			const renderShader_t *sh = R_FindShader(shader->name, -1, true);
			shader->shaderIndex = sh->defaulted ? 0 : sh->index;
		}
		surf = (md3Surface_t *)((byte *)surf + surf->ofsEnd);
	}
	return h;
}

qhandle_t R_RegisterMD3(const char *name, renderModel_t *mod) {
	char base[MAX_YPATH];
	Y_strncpyz(base, name, sizeof(base));
	const char *ext = "md3";
	char *dot = strchr(base, '.');
	if (dot) {
		*dot = '\0';
		ext = dot + 1;
	}

	int numLoaded = 0;
	for (int lod = MD3_MAX_LODS - 1; lod >= 0; lod--) {
		char fileName[MAX_YPATH * 2];
		if (lod)
			snprintf(fileName, sizeof(fileName), "%s_%d.%s", base, lod, ext);
		else
			snprintf(fileName, sizeof(fileName), "%s.%s", base, ext);
		void *buf = nullptr;
		const int size = ri.FS_ReadFile(fileName, &buf);
		if (!buf)
			continue;
		md3Header_t *h = nullptr;
		if (size < 4 || ((const md3Header_t *)buf)->ident != MD3_IDENT)
			ri.Printf(PRINT_WARNING, "R_RegisterMD3: unknown fileid for %s\n", name);
		else if (R_CheckMD3((const byte *)buf, size, fileName))
			h = R_LoadMD3(mod, (const byte *)buf);
		ri.FS_FreeFile(buf);
		if (!h)
			break;  // a level that fails ends the search
		mod->md3[lod] = h;
		numLoaded++;
	}
	if (!numLoaded) {
		ri.Printf(PRINT_DEVELOPER, "^3%s: couldn't load %s\n", "R_RegisterMD3", name);
		mod->type = MOD_BAD;
		return 0;
	}
	// Every slot the level choice can reach holds data: an empty one takes the next
	// coarser level (so with only "a_1" present, level 0 draws a_1).
	int top = MD3_MAX_LODS - 1;
	while (!mod->md3[top])
		top--;
	for (int lod = top - 1; lod >= 0; lod--) {
		if (!mod->md3[lod])
			mod->md3[lod] = mod->md3[lod + 1];
	}
	mod->numLods = top + 1;
	return mod->index;
}

// ---- Per frame ------------------------------------------------------------------------------------

static const md3Frame_t *R_MD3Frame(const md3Header_t *h, int frame) {
	return (const md3Frame_t *)((const byte *)h + h->ofsFrames) + R_ClampFrame(frame, h->numFrames);
}

int R_ComputeLOD(sceneEntity_t *ent) {
	const renderModel_t *model = tr.currentModel;
	int lod = 0;
	if (model->numLods >= 2 && (model->type == MOD_MESH || model->type == MOD_MDR)) {
		const vec3_t *bounds;
		if (model->type == MOD_MESH) {
			bounds = R_MD3Frame(model->md3[0], ent->e.frame)->bounds;
		} else {
			const mdrHeader_t *h = (const mdrHeader_t *)model->modelData;
			bounds = MDR_Frame(h, R_ClampFrame(ent->e.frame, h->numFrames))->bounds;
		}
		const float radius = RadiusFromBounds(bounds[0], bounds[1]);
		const float *axis = tr.viewParms.orientation.axis[0];
		const float dist = DotProduct(axis, ent->e.origin) - DotProduct(axis, tr.viewParms.orientation.origin);
		if (dist > 0) {
			const float *p = tr.viewParms.projectionMatrix;
			const float r = fabsf(radius);
			float projected = (r * p[5] - dist * p[9] + p[13]) / (r * p[7] - dist * p[11] + p[15]);
			if (projected > 1.0f)
				projected = 1.0f;
			if (projected != 0) {
				float lodScale = r_lodScale->value;
				if (lodScale > 20)
					lodScale = 20;
				const float flod = (1.0f - projected * lodScale) * model->numLods;
				// Compared as floats first: a huge or undefined value must not reach the conversion.
				lod = !(flod > 0) ? 0 : flod >= model->numLods ? model->numLods - 1 : (int)flod;
			}
		}
	}
	lod += r_lodBias->integer;
	if (lod >= model->numLods)
		lod = model->numLods - 1;
	if (lod < 0)
		lod = 0;
	return lod;
}

int R_ModelFogNum(const vec3_t centre, float radius) {
	if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world)
		return 0;
	for (int i = 1; i < tr.world->numFogs; i++) {
		const worldFog_t *fog = &tr.world->fogs[i];
		int j;
		for (j = 0; j < 3; j++) {
			if (centre[j] - radius >= fog->bounds[1][j] || centre[j] + radius <= fog->bounds[0][j])
				break;
		}
		if (j == 3)
			return i;
	}
	return 0;
}

int R_ComputeFogNum(const md3Header_t *header, const sceneEntity_t *ent) {
	const md3Frame_t *frame = R_MD3Frame(header, ent->e.frame);
	vec3_t centre;
	VectorAdd(frame->localOrigin, ent->e.origin, centre);
	return R_ModelFogNum(centre, frame->radius);
}

int R_CullModelFrames(const md3Frame_t *newFrame, const md3Frame_t *oldFrame, const sceneEntity_t *ent) {
	if (!ent->e.nonNormalizedAxes) {
		const int cull = R_CullLocalPointAndRadius(newFrame->localOrigin, newFrame->radius);
		const int cullOld = newFrame == oldFrame ? cull : R_CullLocalPointAndRadius(oldFrame->localOrigin, oldFrame->radius);
		if (cull == cullOld) {
			if (cull == CULL_OUT) {
				tr.pc.c_sphere_cull_md3_out++;
				return CULL_OUT;
			}
			if (cull == CULL_IN) {
				tr.pc.c_sphere_cull_md3_in++;
				return CULL_IN;
			}
			tr.pc.c_sphere_cull_md3_clip++;
		}
	}
	vec3_t bounds[2];
	for (int i = 0; i < 3; i++) {
		bounds[0][i] = oldFrame->bounds[0][i] < newFrame->bounds[0][i] ? oldFrame->bounds[0][i] : newFrame->bounds[0][i];
		bounds[1][i] = oldFrame->bounds[1][i] > newFrame->bounds[1][i] ? oldFrame->bounds[1][i] : newFrame->bounds[1][i];
	}
	const int cull = R_CullLocalBox(bounds);
	if (cull == CULL_IN)
		tr.pc.c_box_cull_md3_in++;
	else if (cull == CULL_CLIP)
		tr.pc.c_box_cull_md3_clip++;
	else
		tr.pc.c_box_cull_md3_out++;
	return cull;
}

renderShader_t *R_SkinShaderForSurface(qhandle_t skinHandle, const char *surfaceName) {
	const modelSkin_t *skin = R_GetSkinByHandle(skinHandle);
	for (int j = 0; j < skin->numSurfaces; j++)
		if (!strcmp(skin->surfaces[j].name, surfaceName))
			return skin->surfaces[j].shader;
	return tr.defaultShader;
}

void R_AddModelSurface(surfaceKind_t *surface, renderShader_t *shader, int fogNum, bool personalModel,
                       const sceneEntity_t *ent) {
	const int shadows = cg_shadows ? cg_shadows->integer : 0;
	if (shadows == 2 && !personalModel && fogNum == 0 && !(ent->e.renderfx & (RF_NOSHADOW | RF_DEPTHHACK)) &&
	    shader->sort == SS_OPAQUE)
		R_AddDrawSurf(surface, tr.shadowShader, 0, 0);
	if (shadows == 3 && fogNum == 0 && (ent->e.renderfx & RF_SHADOW_PLANE) && shader->sort == SS_OPAQUE)
		R_AddDrawSurf(surface, tr.projectionShadowShader, 0, 0);
	if (!personalModel) {
		R_AddDrawSurf(surface, shader, fogNum, 0);
		if (rb_library.modelsUseScreenMap)
			tr.needScreenMap |= shader->hasScreenMap;
	}
}

// The shader a surface is drawn with: the entity's custom shader, its skin's shader for
// the surface name, or the surface's own record chosen by the skin number.
static renderShader_t *R_MD3SurfaceShader(const sceneEntity_t *ent, const md3Surface_t *surf) {
	if (ent->e.customShader)
		return R_GetShaderByHandle(ent->e.customShader);
	if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
		const modelSkin_t *skin = R_GetSkinByHandle(ent->e.customSkin);
		renderShader_t *shader = nullptr;
		for (int j = 0; j < skin->numSurfaces; j++) {
			if (!strcmp(skin->surfaces[j].name, surf->name)) {
				shader = skin->surfaces[j].shader;
				break;
			}
		}
		if (!shader || shader == tr.defaultShader) {
			ri.Printf(PRINT_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surf->name, skin->name);
			return tr.defaultShader;
		}
		if (shader->defaulted)
			ri.Printf(PRINT_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
		return shader;
	}
	if (surf->numShaders > 0) {
		int which = ent->e.skinNum % surf->numShaders;
		if (which < 0)
			which += surf->numShaders;
		const md3Shader_t *record = (const md3Shader_t *)((const byte *)surf + surf->ofsShaders) + which;
		return R_GetShaderByHandle(record->shaderIndex);
	}
	return tr.defaultShader;
}

void R_AddMD3Surfaces(sceneEntity_t *ent) {
	renderModel_t *model = tr.currentModel;
	const bool personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.portalView;

	const int numFrames = model->md3[0]->numFrames;
	if (ent->e.renderfx & RF_WRAP_FRAMES) {
		ent->e.frame %= numFrames;
		ent->e.oldframe %= numFrames;
	}
	if (ent->e.frame < 0 || ent->e.frame >= numFrames || ent->e.oldframe < 0 || ent->e.oldframe >= numFrames)
		ri.Printf(PRINT_DEVELOPER, "R_AddMD3Surfaces: no such frame %d to %d for '%s'\n", ent->e.oldframe,
		          ent->e.frame, model->name);

	const int lod = R_ComputeLOD(ent);
	const md3Header_t *header = model->md3[lod];
	// Clamped to the chosen level's own frames: the surfaces are drawn from them.
	ent->e.frame = R_ClampFrame(ent->e.frame, header->numFrames);
	ent->e.oldframe = R_ClampFrame(ent->e.oldframe, header->numFrames);

	if (R_CullModelFrames(R_MD3Frame(header, ent->e.frame), R_MD3Frame(header, ent->e.oldframe), ent) == CULL_OUT)
		return;

	const int shadows = cg_shadows ? cg_shadows->integer : 0;
	// A personal model is lit only for its stencil shadow.
	if (!personalModel || shadows > 1)
		R_SetupEntityLighting(&tr.refdef, ent);
	const int fogNum = R_ComputeFogNum(header, ent);
	md3Surface_t *surf = (md3Surface_t *)((byte *)header + header->ofsSurfaces);
	for (int i = 0; i < header->numSurfaces; i++) {
		R_AddModelSurface((surfaceKind_t *)surf, R_MD3SurfaceShader(ent, surf), fogNum, personalModel, ent);
		surf = (md3Surface_t *)((byte *)surf + surf->ofsEnd);
	}
}
