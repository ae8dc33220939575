#pragma once
// The program's own parts for the data module's seams: what app/main.cpp
// builds the data module with. Tests build the data module from the same
// function to check that the program has each part.

#include "shell/DataModSeams.h"

TDataModSeams ProgramSeams();
