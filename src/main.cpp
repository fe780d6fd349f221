#include "shell/run.h"

int main(int argc, char** argv) { zevo::run(argc, argv); }
