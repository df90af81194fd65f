// quellorbit-server: the Quellorbit tournament server and its administration commands.
#include <iostream>
#include <string>
#include <vector>

#include "server/admin/AdminCli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunServerCli(args, std::cout, std::cerr);
}
