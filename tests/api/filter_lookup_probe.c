/* Loads the libpcx at argv[1] by itself and prints the status of
 * pcx_read_info on the file argv[2]: the filter must be found from where
 * that library lies, with nothing else of the project in the process. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <pcxflt/pcx.h>

int main(int argc, char **argv)
{
    void *library;
    int (*read_info)(const void *, size_t, struct pcx_info *);
    struct pcx_info info;
    unsigned char bytes[65536];
    size_t size;
    FILE *file;
    if (argc != 3 || (library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) == NULL) {
        return 2;
    }
    *(void **)&read_info = dlsym(library, "pcx_read_info");
    file = fopen(argv[2], "rb");
    if (read_info == NULL || file == NULL) {
        return 2;
    }
    size = fread(bytes, 1, sizeof(bytes), file);
    fclose(file);
    printf("%d\n", read_info(bytes, size, &info));
    return 0;
}
