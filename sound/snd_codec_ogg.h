// snd_codec_ogg.h: the Ogg Vorbis decoder's file callbacks over a sound stream
// (snd_codec_ogg.cpp), for the codec and for tests that drive libvorbisfile through them.
#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

// The data source of each callback is the sndStream_t whose file the decoder reads.
size_t S_OGG_Callback_read(void *ptr, size_t size, size_t nmemb, void *datasource);
int S_OGG_Callback_seek(void *datasource, ogg_int64_t offset, int whence);
int S_OGG_Callback_close(void *datasource);
long S_OGG_Callback_tell(void *datasource);

extern const ov_callbacks S_OGG_Callbacks;  // read, seek, close, tell
