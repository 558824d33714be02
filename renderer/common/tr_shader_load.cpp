// tr_shader_load.cpp: the shader scripts' text. At each registration every ".shader" and
// ".shaderx" file of "scripts" is read, two known faults of stock files are commented out,
// the braces are checked (a file with a bad shader is dropped, junk lines before its first
// shader are skipped), the text is compressed and joined into one hunk block: ".shader"
// files first, then ".shaderx" files, each kind in reverse listing order. A 2048-bucket
// index of name positions then answers every lookup; within a bucket the name found last
// in the block comes first, which gives the lookup its precedence (extended scripts over
// plain ones, the first listed file of a kind, the last definition within a file).

#include <climits>

#include "renderer/common/tr_local.h"

static char *s_shaderText;
static const char *s_extensionOffset;  // the ".shaderx" text begins here
static const char **shaderTextHashTable[SHADER_TEXT_HASH_SIZE];

// The other kind's buffers while the second kind is read, so that a file that cannot be read
// releases every buffer (last read first, as temporary memory is given back) before its drop
// error.
static char **s_earlierBuffers;
static int s_earlierCount;
static char **s_fileLists[2];  // the listings, freed with them

// ---- Stock-data repair ---------------------------------------------------------------------------

namespace {

struct commentMark_t {
	int offset;
	const char *text;
};

// A stock script with a known fault, found by its listed name and exact length and the
// text it must hold; the marks comment the fault out.
struct stockRepair_t {
	const char *file;
	int length;
	int checkOffset;
	const char *checkText;
	commentMark_t marks[4];
	int numMarks;
};

const stockRepair_t stockRepairs[] = {
	// Two cloud stretches the sky shaders of that file cannot draw.
	{"sky.shader", 35910, 15678, "\tcloudparms ", {{10199, "/*"}, {10899, "*/"}, {15529, "/*"}, {16322, "*/"}}, 4},
	// The whole of textures/sfx/xfinalfog.
	{"sfx.shader", 116073, 93457, "textures/sfx/xfinalfog\r\n", {{93457, "/*"}, {93663, "*/"}}, 2},
};

}  // namespace

static void R_RepairStockShader(const char *name, char *buffer, int length) {
	for (const stockRepair_t &repair : stockRepairs) {
		if (strcmp(name, repair.file) || length != repair.length)
			continue;
		const size_t textLen = strlen(repair.checkText);
		if (memcmp(buffer + repair.checkOffset, repair.checkText, textLen))
			continue;
		for (int i = 0; i < repair.numMarks; i++)
			memcpy(buffer + repair.marks[i].offset, repair.marks[i].text, 2);
	}
}

// ---- Reading and checking ------------------------------------------------------------------------

static void R_FreeShaderBuffers(char **buffers, int count) {
	for (int i = count - 1; i >= 0; i--) {
		if (buffers[i])
			ri.FS_FreeFile(buffers[i]);
		buffers[i] = nullptr;
	}
}

// Checks that every shader of a file is a name with a braced body. True with the usable
// text moved to the start of the buffer; false when the file must be ignored.
static bool R_CheckShaderFile(const char *path, char *buffer) {
	COM_BeginParseSession(path);
	const char *p = buffer;
	const char *usable = buffer;
	bool sawShader = false;
	for (;;) {
		const char *token = COM_ParseExt(&p, true);
		if (!p)
			break;
		char name[MAX_YPATH];
		Y_strncpyz(name, token, sizeof(name));
		const int nameLine = COM_GetCurrentParseLine();
		token = COM_ParseExt(&p, true);
		if (strcmp(token, "{")) {
			if (token[0]) {
				ri.Printf(PRINT_DEVELOPER,
				          "File %s: shader \"%s\" on line %d missing opening brace (found \"%s\" on line %d)\n", path,
				          name, nameLine, token, COM_GetCurrentParseLine());
			} else {
				ri.Printf(PRINT_DEVELOPER, "File %s: shader \"%s\" on line %d missing opening brace\n", path, name,
				          nameLine);
			}
			if (!sawShader && p && *p) {
				SkipRestOfLine(&p);
				usable = p;
				continue;
			}
			ri.Printf(PRINT_WARNING, "Ignoring entire file '%s' due to error.\n", path);
			return false;
		}
		if (!SkipBracedSection(&p, 1)) {
			ri.Printf(PRINT_WARNING, "Ignoring shader file %s. Shader \"%s\" on line %d missing closing brace.\n", path,
			          name, nameLine);
			return false;
		}
		sawShader = true;
	}
	if (usable != buffer)
		memmove(buffer, usable, strlen(usable) + 1);
	return true;
}

int loadShaderBuffers(char **names, int count, char **buffers) {
	int sum = 0;
	for (int i = 0; i < count; i++) {
		buffers[i] = nullptr;
		// "scripts/" and the name must fit 71 characters; a longer name could only be read
		// cut, as another file, so it is passed over rather than failing every registration.
		char path[72];
		if (strlen(names[i]) > sizeof(path) - 1 - 8) {
			ri.Printf(PRINT_WARNING, "Skipping shader file scripts/%s: its name is too long\n", names[i]);
			continue;
		}
		Com_sprintf(path, sizeof(path), "scripts/%s", names[i]);
		void *data = nullptr;
		const int length = ri.FS_ReadFile(path, &data);
		if (length < 0 || !data) {
			R_FreeShaderBuffers(buffers, i);
			if (s_earlierBuffers)
				R_FreeShaderBuffers(s_earlierBuffers, s_earlierCount);
			s_earlierBuffers = nullptr;
			for (char **&list : s_fileLists) {
				if (list)
					ri.FS_FreeFileList(list);
				list = nullptr;
			}
			ri.Error(ERR_DROP, "Couldn't load %s", path);
		}
		char *buffer = (char *)data;
		R_RepairStockShader(names[i], buffer, length);
		if (!R_CheckShaderFile(path, buffer)) {
			ri.FS_FreeFile(buffer);
			continue;
		}
		buffers[i] = buffer;
		sum += COM_Compress(buffer);
	}
	return sum;
}

// ---- The joined text and its index -------------------------------------------------------------------

void R_ClearShaderText(void) {
	s_shaderText = nullptr;
	s_extensionOffset = nullptr;
	memset(shaderTextHashTable, 0, sizeof(shaderTextHashTable));
}

// Appends the kept buffers, last listed first, each followed by a line break; frees them.
static char *R_AppendShaderBuffers(char *out, char **buffers, int count) {
	for (int i = count - 1; i >= 0; i--) {
		if (!buffers[i])
			continue;
		const size_t length = strlen(buffers[i]);
		memcpy(out, buffers[i], length);
		out += length;
		*out++ = '\n';
		ri.FS_FreeFile(buffers[i]);
		buffers[i] = nullptr;
	}
	return out;
}

// The next shader name of the compressed text: its position (the token itself, so that its
// place against the extension offset is exact) and its bucket, or null at the end; the
// cursor moves past the name and its braced body.
static const char *R_NextShaderName(const char **p, unsigned *bucket) {
	const char *at = *p;
	// The text is compressed: white space (bytes above 127 count as such) but no comments
	// stand between a body and the next name.
	while (*at && (signed char)*at <= ' ')
		at++;
	const char *cursor = at;
	const char *token = COM_ParseExt(&cursor, true);
	if (!cursor || !token[0])
		return nullptr;
	*bucket = Com_GenerateHashValue(token, SHADER_TEXT_HASH_SIZE);
	SkipBracedSection(&cursor, 0);
	*p = cursor ? cursor : at + strlen(at);
	return at;
}

static void R_IndexShaderText(void) {
	static int counts[SHADER_TEXT_HASH_SIZE];
	memset(counts, 0, sizeof(counts));
	int64_t numNames = 0;
	unsigned h;
	const char *p = s_shaderText;
	while (R_NextShaderName(&p, &h)) {
		counts[h]++;
		numNames++;
	}
	const int64_t bytes = (numNames + SHADER_TEXT_HASH_SIZE) * (int64_t)sizeof(const char *);
	if (bytes > INT_MAX)
		ri.Error(ERR_DROP, "ScanAndLoadShaderFiles: %lli shader names are too many", (long long)numNames);
	const char **table = (const char **)ri.Hunk_Alloc((int)bytes, h_low);
	for (int h = 0; h < SHADER_TEXT_HASH_SIZE; h++) {
		shaderTextHashTable[h] = table;
		table += counts[h] + 1;  // the bucket's names and its terminating null
	}
	p = s_shaderText;
	while (const char *at = R_NextShaderName(&p, &h))
		shaderTextHashTable[h][--counts[h]] = at;
}

void ScanAndLoadShaderFiles(void) {
	// At most MAX_SHADER_FILES of each kind: the lists of names and their buffers.
	static char *shaderBuffers[MAX_SHADER_FILES];
	static char *shaderxBuffers[MAX_SHADER_FILES];

	R_ClearShaderText();
	int numShaderFiles = 0, numShaderxFiles = 0;
	char **shaderFiles = ri.FS_ListFiles("scripts", ".shader", &numShaderFiles);
	char **shaderxFiles = ri.FS_ListFiles("scripts", ".shaderx", &numShaderxFiles);
	if (!shaderFiles)
		numShaderFiles = 0;
	if (!shaderxFiles)
		numShaderxFiles = 0;
	if (numShaderFiles <= 0 && numShaderxFiles <= 0) {
		ri.Printf(PRINT_WARNING, "no shader files found\n");
		if (shaderFiles)
			ri.FS_FreeFileList(shaderFiles);
		if (shaderxFiles)
			ri.FS_FreeFileList(shaderxFiles);
		return;
	}
	if (numShaderFiles > MAX_SHADER_FILES)
		numShaderFiles = MAX_SHADER_FILES;
	if (numShaderxFiles > MAX_SHADER_FILES)
		numShaderxFiles = MAX_SHADER_FILES;
	if (numShaderFiles < 0)
		numShaderFiles = 0;
	if (numShaderxFiles < 0)
		numShaderxFiles = 0;

	s_earlierBuffers = nullptr;
	s_fileLists[0] = shaderFiles;
	s_fileLists[1] = shaderxFiles;
	const int64_t sumx = loadShaderBuffers(shaderxFiles, numShaderxFiles, shaderxBuffers);
	s_earlierBuffers = shaderxBuffers;
	s_earlierCount = numShaderxFiles;
	const int64_t sum = loadShaderBuffers(shaderFiles, numShaderFiles, shaderBuffers);
	s_earlierBuffers = nullptr;
	s_fileLists[0] = s_fileLists[1] = nullptr;

	const int64_t size = sum + sumx + 2 * (int64_t)(numShaderFiles + numShaderxFiles) + 1;
	if (size > INT_MAX)
		ri.Error(ERR_DROP, "ScanAndLoadShaderFiles: %lli bytes of shader text are too many", (long long)size);
	s_shaderText = (char *)ri.Hunk_Alloc((int)size, h_low);
	char *out = R_AppendShaderBuffers(s_shaderText, shaderBuffers, numShaderFiles);
	s_extensionOffset = out;
	out = R_AppendShaderBuffers(out, shaderxBuffers, numShaderxFiles);
	*out = '\0';
	if (shaderFiles)
		ri.FS_FreeFileList(shaderFiles);
	if (shaderxFiles)
		ri.FS_FreeFileList(shaderxFiles);

	R_IndexShaderText();
}

const char *FindShaderInShaderText(const char *name, bool *extended) {
	*extended = false;
	if (!s_shaderText)
		return nullptr;
	const char **bucket = shaderTextHashTable[Com_GenerateHashValue(name, SHADER_TEXT_HASH_SIZE)];
	if (!bucket)
		return nullptr;
	for (int i = 0; bucket[i]; i++) {
		const char *p = bucket[i];
		const char *token = COM_ParseExt(&p, true);
		if (!Y_stricmp(token, name)) {
			*extended = bucket[i] >= s_extensionOffset;
			return p;
		}
	}
	return nullptr;
}
