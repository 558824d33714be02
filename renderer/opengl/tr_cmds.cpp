// tr_cmds.cpp: the OpenGL library's frame entries and its layout of the buffer, colour
// mask, depth-clear and colour-clear records. RE_BeginFrame picks the GL buffer of the
// frame and, for anaglyph stereo, the channel masks of each eye; RE_EndFrame is the front
// end's (present, r_speeds, the back end) followed by the rebuild of what the renderer's
// cvar group changed. Records go through the front end's reserving allocator, which keeps
// room for the present record and the end mark; a record that does not fit ends the
// frame's set-up there.

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"

int GL_RenderCommandSize(int id) {
	switch (id) {
	case CMD_SELECT_BUFFER:
		return R_CommandSize(sizeof(glSelectBufferCommand_t));
	case CMD_COLOR_MASK:
		return R_CommandSize(sizeof(glColorMaskCommand_t));
	case CMD_CLEAR_DEPTH:
		return R_CommandSize(sizeof(glClearDepthCommand_t));
	case CMD_CLEAR_COLOR:
		return R_CommandSize(sizeof(glClearColorCommand_t));
	default:
		return -1;  // the front end's record
	}
}

void R_SetColorMode(byte rgba[4], int stereoFrame, int anaglyphMode) {
	rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1;
	if (stereoFrame != 1 && stereoFrame != 2)
		return;
	const bool left = stereoFrame == 1;
	switch (anaglyphMode) {
	case 1:  // red-cyan
		if (left)
			rgba[1] = rgba[2] = 0;
		else
			rgba[0] = 0;
		break;
	case 2:  // red-blue
		if (left)
			rgba[1] = rgba[2] = 0;
		else
			rgba[0] = rgba[1] = 0;
		break;
	case 3:  // red-green
		if (left)
			rgba[1] = rgba[2] = 0;
		else
			rgba[0] = rgba[2] = 0;
		break;
	case 4:  // green-magenta
		if (left)
			rgba[0] = rgba[2] = 0;
		else
			rgba[1] = 0;
		break;
	default:
		break;
	}
}

static glClearColorCommand_t *R_AddClearColor(bool fullscreen, bool frontAndBack, bool colorMask) {
	glClearColorCommand_t *cmd = (glClearColorCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return nullptr;
	cmd->commandId = CMD_CLEAR_COLOR;
	cmd->fullscreen = fullscreen;
	cmd->frontAndBack = frontAndBack;
	cmd->colorMask = colorMask;
	return cmd;
}

static bool R_AddColorMask(int stereoFrame) {
	glColorMaskCommand_t *cmd = (glColorMaskCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return false;
	cmd->commandId = CMD_COLOR_MASK;
	R_SetColorMode(cmd->rgba, stereoFrame, r_anaglyphMode->integer);
	return true;
}

static bool R_AddClearDepth(void) {
	glClearDepthCommand_t *cmd = (glClearDepthCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return false;
	cmd->commandId = CMD_CLEAR_DEPTH;
	return true;
}

static void GL_BeginFrame(int stereoFrame) {
	if (!tr.registered)
		return;
	tr.frameCount++;
	tr.frameSceneNum = 0;
	glState.finishCalled = false;
	backEnd.bloomApplied = false;

	GL_CheckErrors();

	glSelectBufferCommand_t *cmd = (glSelectBufferCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
	if (!cmd)
		return;
	cmd->commandId = CMD_SELECT_BUFFER;
	cmd->buffer = GL_BACK;
	tr.lastRenderCommand = CMD_SELECT_BUFFER;

	if (glConfig.stereoEnabled) {
		if (stereoFrame == 1)
			cmd->buffer = GL_BACK_LEFT;
		else if (stereoFrame == 2)
			cmd->buffer = GL_BACK_RIGHT;
		else
			ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
		if (stereoFrame == 1 && r_fastSky->integer && !R_AddClearColor(true, false, r_anaglyphMode->integer != 0))
			return;
	} else {
		cmd->buffer = !Y_stricmp(r_drawBuffer->string, "GL_FRONT") ? GL_FRONT : GL_BACK;
		if (r_anaglyphMode->integer) {
			// A new mode first wipes the other eye's colours left from the previous one.
			glClearColorCommand_t *clear = nullptr;
			if (r_anaglyphMode->modified) {
				clear = R_AddClearColor(false, !fboEnabled, true);
				if (!clear)
					return;
			}
			if (stereoFrame == 1) {
				if (!R_AddColorMask(1))
					return;
				if (r_fastSky->integer) {
					if (clear)
						clear->fullscreen = true;
					else if (!R_AddClearColor(true, false, true))
						return;
				}
			} else if (stereoFrame == 2) {
				if (!R_AddClearDepth() || !R_AddColorMask(2))
					return;
			} else {
				ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
			}
		} else {
			if (stereoFrame != 0)
				ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
			if (r_anaglyphMode->modified && !R_AddColorMask(0))
				return;
			if (r_fastSky->integer && !R_AddClearColor(true, false, false))
				return;
		}
	}
	tr.stereoFrame = stereoFrame;
}

// The renderer's cvar group takes effect at the end of the frame in which it changed: the
// programs are written and compiled again, then the filter mode and the colour tables.
// The framebuffer records are made again when their format or sample count changed.
static void GL_EndFrame(int *frontEndMsec, int *backEndMsec) {
	if (!tr.registered)
		return;
	RE_EndFrame(frontEndMsec, backEndMsec);
	if (!ri.Cvar_CheckGroup(CVG_RENDERER))
		return;
	ARB_UpdatePrograms();
	if (r_hdr->modified || r_ext_multisample->modified)
		YGL_InitFBO();
	if (r_textureMode->modified)
		GL_TextureMode(r_textureMode->string);
	if (r_gamma->modified)
		R_SetColorMappings();
	ri.Cvar_ResetGroup(CVG_RENDERER, true);
}

void GL_PatchExports(refexport_t *re) {
	re->BeginFrame = GL_BeginFrame;
	re->EndFrame = GL_EndFrame;
}
