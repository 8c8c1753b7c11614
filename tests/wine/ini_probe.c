/* Reads keys of INI files through the system's private-profile reader and
 * prints each value hex-encoded, one line per key, so that a host-side
 * comparison is exact.
 *   ini_probe FILE SECTION KEY [SECTION KEY ...]
 *   ini_probe -                 (lines "FILE\tSECTION_HEX\tKEY_HEX" on stdin)
 * Each output line: "A <hex> W <hex>", the value read by
 * GetPrivateProfileStringA, then by GetPrivateProfileStringW turned into
 * code page 1252. Section and key on the command line are taken as code
 * page 1252 bytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static void hex(const char* s, int n) {
    for (int i = 0; i < n; ++i)
        printf("%02x", (unsigned char)s[i]);
}

static int unhex(const char* in, char* out, int cap) {
    int n = 0;
    for (; in[0] && in[1] && n + 1 < cap; in += 2) {
        unsigned v;
        if (sscanf(in, "%2x", &v) != 1)
            break;
        out[n++] = (char)v;
    }
    out[n] = 0;
    return n;
}

static void probe(const char* file, const char* section, const char* key) {
    char a[2048];
    WCHAR w[2048], wfile[MAX_PATH], wsection[1024], wkey[1024];
    char wa[4 * 2048];
    DWORD na = GetPrivateProfileStringA(section, key, "", a, sizeof a, file);
    MultiByteToWideChar(CP_ACP, 0, file, -1, wfile, MAX_PATH);
    MultiByteToWideChar(1252, 0, section, -1, wsection, 1024);
    MultiByteToWideChar(1252, 0, key, -1, wkey, 1024);
    DWORD nw = GetPrivateProfileStringW(wsection, wkey, L"", w, 2048, wfile);
    int nwa = WideCharToMultiByte(1252, 0, w, (int)nw, wa, sizeof wa, NULL, NULL);
    printf("A ");
    hex(a, (int)na);
    printf(" W ");
    hex(wa, nwa);
    printf("\n");
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "-") == 0) {
        static char line[65536], section[1024], key[1024];
        while (fgets(line, sizeof line, stdin)) {
            line[strcspn(line, "\r\n")] = 0;
            char* t1 = strchr(line, '\t');
            char* t2 = t1 ? strchr(t1 + 1, '\t') : NULL;
            if (!t2)
                continue;
            *t1 = *t2 = 0;
            unhex(t1 + 1, section, sizeof section);
            unhex(t2 + 1, key, sizeof key);
            probe(line, section, key);
        }
        return 0;
    }
    if (argc < 4 || argc % 2)
        return 2;
    for (int i = 2; i + 1 < argc; i += 2)
        probe(argv[1], argv[i], argv[i + 1]);
    return 0;
}
