/*
 * decode_backcg - a C program built against the installed picture package.
 *
 *   decode_backcg BACKCG.BIN
 *
 * Parses the background-picture resource, draws picture 0 with DrawRle into
 * a top-down buffer and checks it: the block is exactly the rest of the
 * resource, every drawn pixel lies in 10..245 (the colours left free beside
 * the system's), and nothing is written outside the picture's area. Prints
 * "WIDTH HEIGHT CHECKSUM" (FNV-1a over the drawn rows) and exits 0, or names
 * the fault on stderr and exits 1.
 */
#include <picture.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { LOWEST_INDEX = 10, HIGHEST_INDEX = 245, GUARD_BYTES = 64, GUARD_VALUE = 0xA5 };

static uint8_t* read_file(const char* path, size_t* length) {
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    uint8_t* data = NULL;
    size_t size = 0;
    size_t capacity = 0;
    for (;;) {
        if (size == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            uint8_t* grown = realloc(data, capacity);
            if (!grown) {
                free(data);
                fclose(file);
                return NULL;
            }
            data = grown;
        }
        size_t got = fread(data + size, 1, capacity - size, file);
        size += got;
        if (got == 0) break;
    }
    int failed = ferror(file);
    fclose(file);
    if (failed) {
        free(data);
        return NULL;
    }
    *length = size;
    return data;
}

static uint32_t fnv1a(uint32_t hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

static int fail(const char* what) {
    fprintf(stderr, "decode_backcg: %s\n", what);
    return 1;
}

static int check_guard(const uint8_t* guard) {
    for (size_t i = 0; i < GUARD_BYTES; ++i)
        if (guard[i] != GUARD_VALUE) return 0;
    return 1;
}

static int decode(const uint8_t* data, size_t length) {
    struct PictureResource resource;
    enum PictureError error = ParsePictureResource(data, length, 0, &resource);
    if (error != PICTURE_OK) {
        fprintf(stderr, "decode_backcg: %s (offset %zu)\n", PictureErrorText(error),
                resource.picture.errorOffset);
        return 1;
    }
    if (resource.picture.size != resource.blockLength)
        return fail("the picture block does not use the rest of the resource");

    const size_t rowBytes = 4 * (size_t)resource.picture.columns;
    const size_t rows = resource.picture.height;
    const size_t areaBytes = rowBytes * rows;
    uint8_t* buffer = malloc(areaBytes + 2 * GUARD_BYTES);
    if (!buffer) return fail("out of memory");
    memset(buffer, GUARD_VALUE, areaBytes + 2 * GUARD_BYTES);
    /* A first byte no picture index may hold, so an unwritten pixel shows. */
    memset(buffer + GUARD_BYTES, 0, areaBytes);
    uint8_t* pixels = buffer + GUARD_BYTES;

    DrawRle(pixels, resource.block, (int32_t)rowBytes);

    int status = 0;
    if (!check_guard(buffer) || !check_guard(pixels + areaBytes)) {
        status = fail("DrawRle wrote outside the picture's area");
    } else {
        for (size_t i = 0; i < areaBytes; ++i) {
            if (pixels[i] < LOWEST_INDEX || pixels[i] > HIGHEST_INDEX) {
                fprintf(stderr, "decode_backcg: pixel %zu,%zu has index %u, outside %d..%d\n", i % rowBytes,
                        i / rowBytes, (unsigned)pixels[i], LOWEST_INDEX, HIGHEST_INDEX);
                status = 1;
                break;
            }
        }
    }
    if (status == 0)
        printf("%u %u %08x\n", (unsigned)resource.picture.width, (unsigned)resource.picture.height,
               (unsigned)fnv1a(2166136261u, pixels, areaBytes));
    free(buffer);
    return status;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: decode_backcg BACKCG.BIN\n");
        return 2;
    }
    size_t length = 0;
    uint8_t* data = read_file(argv[1], &length);
    if (!data) {
        fprintf(stderr, "decode_backcg: cannot read %s\n", argv[1]);
        return 1;
    }
    int status = decode(data, length);
    free(data);
    return status;
}
