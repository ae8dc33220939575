#pragma once
// The window classes of the applications that this program builds, put in
// the class table when it starts (app/main.cpp; tests register the same).
// Each class's maker hands its window what it needs of the data module and
// of the main window that holds the window's dock.

class TAppClassTable;
class TDataMod;

void RegisterWindowClasses(TAppClassTable &classes, TDataMod &dataMod);
