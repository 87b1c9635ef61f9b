/* A Windows program without Node-API that loads the addon and calls Node's entry points, as a
   program that is not Node (nor Electron) might: the addon finds no Node-API in it, leaves the
   exports as they were and says nothing; index.js then names the program. Prints what it saw.

     no_node_api ADDON */
#include <stdio.h>
#include <windows.h>

typedef void *(__cdecl *register_module)(void *env, void *exports);
typedef int (__cdecl *api_version)(void);

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    HMODULE addon = LoadLibraryA(argv[1]);
    if (!addon) {
        printf("not loaded: error %lu\n", GetLastError());
        return 1;
    }
    register_module init = (register_module)(void (*)(void))GetProcAddress(addon, "napi_register_module_v1");
    api_version version = (api_version)(void (*)(void))GetProcAddress(addon, "node_api_module_get_api_version_v1");
    if (!init || !version) {
        printf("no entry points\n");
        return 1;
    }
    void *exports = (void *)0x1234;
    printf("Node-API version %d; exports %s\n", version(), init(NULL, exports) == exports ? "unchanged" : "changed");
    return 0;
}
