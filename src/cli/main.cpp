// quenbix-cli: the transfers of the desktop program from a terminal.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::puts("Usage: quenbix-cli [OPTIONS] COMMAND [ARGS...]");
        return argc < 2 ? 2 : 0;
    }
    std::fprintf(stderr, "quenbix-cli: unknown command '%s'\n", argv[1]);
    return 2;
}
