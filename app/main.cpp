/*
 * Program entry point: passes the command line to runAcerto and returns its exit code.
 */
#include "app/AcertoApp.h"

int main(int argc, char** argv) {
    return runAcerto(argc, argv);
}
