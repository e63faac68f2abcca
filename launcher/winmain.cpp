// winmain.cpp - the entry of M42.EXE. The whole launcher runs on the
// instance handle it is given, so another module's resources can stand in
// for M42.EXE's own.
#include "launcher.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/)
{
    return RunLauncher(instance, GetCommandLineW());
}
