// tr_cmds.cpp: the render command list and the frame. The front end appends tagged records
// to one preallocated buffer in the per-frame block (no allocation per record), and
// RE_EndFrame closes the list and hands it to the library's back end on the same thread.
// Every reservation keeps 12 bytes free, so the frame's CMD_PRESENT and CMD_END always fit:
// a full list drops further records silently and the frame is still presented and reset.

#include "renderer/common/tr_local.h"

// The back end library is asked first, and any answer of zero or more is final. A negative answer,
// or a library without the hook, falls back to the sizes of the front end's own records below.
int R_RenderCommandSize(int id) {
	if (rb_library.commandSize) {
		const int size = rb_library.commandSize(id);
		if (size >= 0)
			return size;
	}
	switch (id) {
	case CMD_END:
		return 4;
	case CMD_SET_COLOR:
		return R_CommandSize(sizeof(setColorCommand_t));
	case CMD_STRETCH_PIC:
		return R_CommandSize(sizeof(stretchPicCommand_t));
	case CMD_DRAW_VIEW:
		return R_CommandSize(sizeof(drawViewCommand_t));
	case CMD_SELECT_BUFFER:
		return R_CommandSize(sizeof(selectBufferCommand_t));
	case CMD_PRESENT:
		return R_CommandSize(sizeof(presentCommand_t));
	case CMD_FINISH_BLOOM:
		return R_CommandSize(sizeof(finishBloomCommand_t));
	case CMD_CLEAR_COLOR:
		return R_CommandSize(sizeof(clearColorCommand_t));
	default:
		return 0;  // unknown, or never issued by the front end (7, 8)
	}
}

// Reserves space at the end of the list and returns it unfilled, so the caller must write
// commandId before the list is issued. Null means the list is full, and every caller has to drop
// its record then.
void *R_GetCommandBuffer(int bytes) {
	renderCommandList_t *cmdList = &backEndData->commands;
	// Any new reservation ends the "last record was a buffer selection" state. A caller that wants
	// to be remembered sets the field after its reservation.
	tr.lastRenderCommand = 0;
	// The sign is tested first because a negative size cast to size_t would become huge. A record
	// that could not fit even an empty list is a programming error, not a full list, hence the
	// fatal error.
	if (bytes < 0 || R_CommandSize((size_t)bytes) >= MAX_RENDER_COMMANDS)
		ri.Error(ERR_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
	bytes = R_CommandSize((size_t)bytes);
	// The reserve is counted in the test but not added to used, so RE_EndFrame and
	// R_IssueRenderCommands can still write their records behind the last one.
	if (cmdList->used + bytes + R_COMMAND_RESERVE > MAX_RENDER_COMMANDS)
		return nullptr;
	void *cmd = cmdList->cmds + cmdList->used;
	cmdList->used += bytes;
	return cmd;
}

// A null colour means opaque white. The four floats are copied, so the caller's array need not
// outlive the call.
void RE_SetColor(const float *rgba) {
	if (!tr.registered)
		return;
	setColorCommand_t *cmd = (setColorCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return;
	cmd->commandId = CMD_SET_COLOR;
	static const float white[4] = {1, 1, 1, 1};
	if (!rgba)
		rgba = white;
	for (int i = 0; i < 4; i++)
		cmd->color[i] = rgba[i];
}

static void R_FillStretchPic(stretchPicCommand_t *cmd, renderShader_t *shader, float x, float y, float w, float h,
                             float s1, float t1, float s2, float t2) {
	cmd->commandId = CMD_STRETCH_PIC;
	cmd->shader = shader;
	cmd->x = x;
	cmd->y = y;
	cmd->w = w;
	cmd->h = h;
	cmd->s1 = s1;
	cmd->t1 = t1;
	cmd->s2 = s2;
	cmd->t2 = t2;
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader) {
	if (!tr.registered)
		return;
	stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return;
	R_FillStretchPic(cmd, R_GetShaderByHandle(hShader), x, y, w, h, s1, t1, s2, t2);
}

// Gathers what the rectangle helpers need from the cvars and the back end, read anew on each call.
// The correction counts as suspended while the back end's scene has RDF_HYPERSPACE set or a flash
// has been shown.
void R_CurrentArcSettings(arcSettings_t *s) {
	s->width = glConfig.vidWidth;
	s->height = glConfig.vidHeight;
	s->uiMode = r_arc_uiMode->integer;
	s->crosshairs = r_arc_crosshairs->integer;
	s->tidewaveFix = r_arc_tidewave_menu_fix->integer;
	s->game = ri.Cvar_VariableString("fs_game");
	s->suspended = (backEnd.sceneRefdef.rdflags & RDF_HYPERSPACE) || backEnd.flashShown;
}

// Changes the rectangle in place. A negative mode selects the r_arc_uiMode setting, while zero and
// above override it for this call.
int RE_ScaleCorrection(float *x, float *y, float *w, float *h, int mode) {
	arcSettings_t s;
	R_CurrentArcSettings(&s);
	return R_ScaleCorrectionRect(x, y, w, h, mode < 0 ? s.uiMode : mode, &s);
}

void RE_StretchAspectPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                         qhandle_t hShader, int fromCGame) {
	if (!tr.registered)
		return;
	stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return;
	renderShader_t *shader = R_GetShaderByHandle(hShader);
	arcSettings_t s;
	R_CurrentArcSettings(&s);
	// Only the local copies of the rectangle are adjusted. The shader's name takes part in the
	// decision, with an empty name standing in for a null shader.
	R_AspectPicRect(&x, &y, &w, &h, shader ? shader->name : "", fromCGame, &s);
	R_FillStretchPic(cmd, shader, x, y, w, h, s1, t1, s2, t2);
}

// Queues one view. The scene and view parameters are copied whole because tr is reused for the
// next view before the list runs, but drawSurfs is kept as a pointer and must stay unchanged until
// then.
void R_AddDrawSurfCmd(drawSurfEntry_t *drawSurfs, int numDrawSurfs) {
	drawViewCommand_t *cmd = (drawViewCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return;
	cmd->commandId = CMD_DRAW_VIEW;
	cmd->refdef = tr.refdef;
	cmd->viewParms = tr.viewParms;
	cmd->drawSurfs = drawSurfs;
	cmd->numDrawSurfs = numDrawSurfs;
	// Only views that got a record are counted, so firstDrawViewCmd points to the first view
	// really in the list.
	if (tr.numDrawViewCmds++ == 0)
		tr.firstDrawViewCmd = cmd;
}

void RE_FinishBloom(void) {
	if (!tr.registered)
		return;
	finishBloomCommand_t *cmd = (finishBloomCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (cmd)
		cmd->commandId = CMD_FINISH_BLOOM;
}

// Only notes the request. Both buffers are kept as pointers and must stay valid until the capture
// is done, and a second call before that replaces the first one's sizes and buffers.
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg) {
	if (!tr.registered)
		return;
	backEnd.video.width = width;
	backEnd.video.height = height;
	backEnd.video.captureBuffer = captureBuffer;
	backEnd.video.encodeBuffer = encodeBuffer;
	backEnd.video.motionJpeg = motionJpeg;
	// A pending request also makes R_IssueRenderCommands run the list despite a throttle.
	backEnd.captureRequest |= CAPTURE_VIDEO;
}

void RE_ThrottleBackend(void) {
	backEnd.throttle = true;
}

bool RE_CanMinimize(void) {
	return rb_facts.drawsMinimized;
}

void RE_VertexLighting(bool allowed) {
	tr.vertexLightingAllowed = allowed;
}

// ---- The frame ----------------------------------------------------------------------------------

void RE_BeginFrame(int stereoFrame) {
	if (!tr.registered)
		return;
	tr.frameSceneNum = 0;
	tr.frameCount++;
	backEnd.bloomApplied = false;

	if (r_textureMode->modified) {
		GL_TextureMode(r_textureMode->string);
		r_textureMode->modified = false;
	}
	// Both cvars feed the same colour tables, so one rebuild serves either change. The flags are
	// cleared first and the tables built once.
	if (r_gamma->modified || r_greyScale->modified) {
		r_gamma->modified = false;
		r_greyScale->modified = false;
		R_SetColorMappings();
	}

	selectBufferCommand_t *cmd = (selectBufferCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return;
	cmd->commandId = CMD_SELECT_BUFFER;
	cmd->buffer = CMD_BUFFER_MONO;
	// This has to follow the reservation, which zeroes the field. The clear record reserved
	// further down zeroes it again.
	tr.lastRenderCommand = CMD_SELECT_BUFFER;

	if (glConfig.stereoEnabled) {
		if (stereoFrame == 1) {
			cmd->buffer = CMD_BUFFER_LEFT;
		} else if (stereoFrame == 2) {
			cmd->buffer = CMD_BUFFER_RIGHT;
			tr.stereoFrame = stereoFrame;
			return;  // the left eye's clear covers both
		} else {
			ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
		}
	} else if (stereoFrame != 0) {
		ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
	}

	if (r_fastSky->integer && rb_facts.canClearColor) {
		clearColorCommand_t *clear = (clearColorCommand_t *)R_GetCommandBuffer(sizeof(*clear));
		if (clear)
			clear->commandId = CMD_CLEAR_COLOR;
	}
	// The right eye has already returned above with its own assignment, so this covers the left
	// eye and mono.
	tr.stereoFrame = stereoFrame;
}

// Must run before RE_EndFrame clears the counters and issues the list. The front end numbers
// therefore belong to the frame being closed, while the back end numbers come from lists that have
// already run.
static void R_PrintSpeeds(void) {
	const backEndCounters_t &b = backEnd.pc;
	const frontEndCounters_t &f = tr.pc;
	switch (r_speeds->integer) {
	case 1: {
		const float pixels = (float)glConfig.vidWidth * (float)glConfig.vidHeight;
		ri.Printf(PRINT_ALL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n", b.c_shaders,
		          b.c_surfaces, f.c_leafs, b.c_vertexes, b.c_indexes / 3, b.c_totalIndexes / 3,
		          R_SumOfUsedImages() / 1000000.0f, pixels > 0 ? b.c_overDraw / pixels : 0.0f);
		break;
	}
	case 2:
		ri.Printf(PRINT_ALL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f.c_sphere_cull_patch_in,
		          f.c_sphere_cull_patch_clip, f.c_sphere_cull_patch_out, f.c_box_cull_patch_in,
		          f.c_box_cull_patch_clip, f.c_box_cull_patch_out);
		ri.Printf(PRINT_ALL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f.c_sphere_cull_md3_in,
		          f.c_sphere_cull_md3_clip, f.c_sphere_cull_md3_out, f.c_box_cull_md3_in, f.c_box_cull_md3_clip,
		          f.c_box_cull_md3_out);
		break;
	case 3:
		ri.Printf(PRINT_ALL, "viewcluster: %i\n", tr.viewCluster);
		break;
	case 4:
		if (b.c_dlightVertexes) {
			ri.Printf(PRINT_ALL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", f.c_dlightSurfaces,
			          f.c_dlightSurfacesCulled, b.c_dlightVertexes, b.c_dlightIndexes / 3);
		}
		break;
	case 5:
		ri.Printf(PRINT_ALL, "zFar: %.0f\n", tr.viewParms.zFar);
		break;
	case 6:
		ri.Printf(PRINT_ALL, "flare adds:%i tests:%i renders:%i\n", b.c_flareAdds, b.c_flareTests, b.c_flareRenders);
		break;
	default:
		break;
	}
}

// Closes the list and runs it, unless the window is minimized, the back end is throttled or
// r_skipBackEnd is set.
void R_IssueRenderCommands(void) {
	renderCommandList_t *cmdList = &backEndData->commands;
	*(int *)(cmdList->cmds + cmdList->used) = CMD_END;
	// Emptied before the early returns below, so a skipped frame's records are not carried into
	// the next one. The bytes stay in place for the back end to read.
	cmdList->used = 0;

	if (!backEnd.captureRequest) {
		if (ri.CL_IsMinimized() || backEnd.throttle)
			return;
	} else if (ri.CL_IsMinimized() && !rb_facts.drawsMinimized) {
		// A library that cannot draw while minimized has no picture to capture, so the request is
		// dropped instead of waiting for the window to return.
		backEnd.captureRequest = 0;
		return;
	}
	if (!r_skipBackEnd->integer)
		RB_ExecuteRenderCommands(cmdList->cmds);
}

// Either output may be null; the times are reset all the same. Before registration the call
// returns without writing them.
void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
	if (!tr.registered)
		return;
	// Every reservation left room for this record and the end mark, so the frame is always
	// presented, and the list always starts the next frame empty.
	renderCommandList_t *cmdList = &backEndData->commands;
	// Written directly into the reserve, since R_GetCommandBuffer would refuse this space when the
	// list is full.
	presentCommand_t *cmd = (presentCommand_t *)(cmdList->cmds + cmdList->used);
	cmd->commandId = CMD_PRESENT;
	cmd->pad = 0;
	cmdList->used += R_CommandSize(sizeof(*cmd));

	R_PrintSpeeds();
	memset(&tr.pc, 0, sizeof(tr.pc));
	memset(&backEnd.pc, 0, sizeof(backEnd.pc));

	R_IssueRenderCommands();
	R_InitNextFrame();

	if (frontEndMsec)
		*frontEndMsec = tr.frontEndMsec;
	tr.frontEndMsec = 0;
	if (backEndMsec)
		*backEndMsec = backEnd.msec;
	backEnd.msec = 0;
	// A throttle request lasts for one frame and is cleared only after the list was issued or
	// skipped.
	backEnd.throttle = false;
}
