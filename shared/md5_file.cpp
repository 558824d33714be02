// md5_file.cpp: Com_MD5File, the MD5 of a file outside the game folders.
//
// Kept apart from md5.cpp because it needs the file system: deliverables and tests that
// only hash buffers link md5.cpp without pulling in the file system's symbols.
#include <cstdio>

#include "filesystem/files.h"
#include "shared/md5.h"

const char *Com_MD5File(const char *filename, int length, const char *prefix, int prefix_len) {
	static char final[33];
	final[0] = '\0';

	fileHandle_t f = 0;
	int filelen = FS_SV_FOpenFileRead(filename, &f);
	if (!f)
		return final;
	if (filelen < 1) {
		FS_FCloseFile(f);
		return final;
	}
	if (length < 1 || length > filelen)
		length = filelen;

	MD5Context md5;
	MD5Init(&md5);
	if (prefix_len && prefix && *prefix)
		MD5Update(&md5, prefix, (unsigned)(prefix_len > 0 ? prefix_len : 0));

	char buffer[2048];
	int total = 0;
	while (total < length) {
		int want = length - total < (int)sizeof(buffer) ? length - total : (int)sizeof(buffer);
		int r = FS_Read(buffer, want, f);
		if (r < 1)
			break;  // the file shrank under us: hash what was there
		MD5Update(&md5, buffer, (unsigned)r);
		total += r;
	}
	FS_FCloseFile(f);

	unsigned char digest[16];
	MD5Final(&md5, digest);
	for (int i = 0; i < 16; i++)
		snprintf(final + i * 2, 3, "%02X", digest[i]);
	return final;
}
