#include "pipeline.h"

int main(int argc, char** argv) { return pageconv::run_pageconv(argc, argv); }
