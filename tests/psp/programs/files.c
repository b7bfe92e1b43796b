/* Files on the program's own folder: it reads data.txt (which the test puts
 * beside it), writes, seeks with 64-bit offsets and reads back a file of its own,
 * lists the folder, makes, renames into and removes a folder, and cannot leave
 * the folder. Failures print the call's code in hex. */
#include "psp.h"

static char buffer[256];

static int read_all(const char *path) {
    int fd = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (fd < 0) return fd;
    int n = sceIoRead(fd, buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = '\0';
    sceIoClose(fd);
    return n;
}

/* The regular files of a folder, sorted (the order of a listing is the host's). */
static void list(const char *path) {
    static char names[16][64];
    int count = 0, fd = sceIoDopen(path);
    if (fd < 0) {
        print("dopen %s: %08X\n", path, (unsigned)fd);
        return;
    }
    struct psp_dirent entry;
    memset(&entry, 0, sizeof entry);
    while (count < 16 && sceIoDread(fd, &entry) > 0) {
        if (entry.stat.mode & PSP_S_IFREG) {
            unsigned long n = strlen(entry.name);
            if (n > 63) n = 63;
            memcpy(names[count], entry.name, n);
            names[count++][n] = '\0';
        }
        memset(&entry, 0, sizeof entry);
    }
    sceIoDclose(fd);
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && strcmp(names[j - 1], names[j]) > 0; --j) {
            char t[64];
            memcpy(t, names[j], 64), memcpy(names[j], names[j - 1], 64), memcpy(names[j - 1], t, 64);
        }
    print("%s holds", path);
    for (int i = 0; i < count; ++i) print(" %s", names[i]);
    print("\n");
}

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    int n = read_all("data.txt");
    print("data.txt: %d bytes: %s", n, buffer);

    const char text[] = "0123456789abcdef";
    int fd = sceIoOpen("out.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0644);
    print("write: %d\n", sceIoWrite(fd, text, 16));
    sceIoClose(fd);
    fd = sceIoOpen("out.txt", PSP_O_RDWR, 0);
    print("seek end: %d\n", (int)sceIoLseek(fd, 0, PSP_SEEK_END));
    print("seek 10: %d\n", (int)sceIoLseek(fd, 10, PSP_SEEK_SET));
    n = sceIoRead(fd, buffer, 4);
    buffer[n > 0 ? n : 0] = '\0';
    print("read at 10: %s\n", buffer);
    print("seek back 8: %d\n", (int)sceIoLseek(fd, -8, PSP_SEEK_CUR));
    sceIoWrite(fd, "XY", 2);
    sceIoClose(fd);
    read_all("out.txt");
    print("out.txt: %s\n", buffer);

    struct psp_stat st;
    memset(&st, 0, sizeof st);
    print("getstat: %d, size %d, file %s\n", sceIoGetstat("out.txt", &st), (int)st.size,
          st.mode & PSP_S_IFREG ? "yes" : "no");
    print("missing: %08X\n", (unsigned)sceIoOpen("missing.txt", PSP_O_RDONLY, 0));

    list(".");
    print("mkdir: %d\n", sceIoMkdir("sub", 0777));
    print("rename: %d\n", sceIoRename("out.txt", "sub/moved.txt"));
    list("sub");
    read_all("sub/moved.txt");
    print("moved: %s\n", buffer);
    print("remove: %d\n", sceIoRemove("sub/moved.txt"));
    print("rmdir: %d\n", sceIoRmdir("sub"));
    list(".");

    /* Outside the folder: refused, whatever the spelling. */
    const char *outside[] = {"../escape.txt", "sub/../../escape.txt", "/escape.txt"};
    for (int i = 0; i < 3; ++i) {
        fd = sceIoOpen(outside[i], PSP_O_WRONLY | PSP_O_CREAT, 0644);
        if (fd >= 0) sceIoWrite(fd, "x", 1), sceIoClose(fd);
        print("%s: %s\n", outside[i], fd < 0 ? "refused" : "opened");
    }
    print("files done\n");
    return 0;
}
