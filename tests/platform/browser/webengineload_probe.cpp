// SPDX-License-Identifier: MIT
// A program that loads the browser's engine library as the real one does, and
// prints the path of the library it then holds: "loaded PATH" (exit 0), or the
// error (exit 2).
#include "platform/browser/browsercontrol.h"

#include <QApplication>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char *argv[])
{
    // As a program that embeds the engine from the start would: on the
    // offscreen platform the engine finds no GL context otherwise.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    try {
        linkgrab::LazyBrowserControl control;
        control.goHome();
    } catch (const std::exception &error) {
        std::printf("error: %s\n", error.what());
        return 2;
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.ends_with("/liblinkgrab_webengine.so")) {
            std::printf("loaded %s\n", line.c_str() + path);
            return 0;
        }
    }
    std::printf("error: no engine library mapped\n");
    return 2;
}
