// host_jpeg.h: renderhost's JPEG reader for import slot 40 (host_jpeg.cpp).
#pragma once

namespace rhost {

// Decodes a JPEG file of the search path into new RGBA rows from the zone; the outputs
// are left alone when the file is missing or the library fails.
void HostLoadJPG(const char *filename, unsigned char **pic, int *width, int *height);

}  // namespace rhost
