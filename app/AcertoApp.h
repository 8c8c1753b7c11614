#pragma once

// The start-up sequence: application, data module, window, message loop.
int runAcerto(int argc, char** argv);
