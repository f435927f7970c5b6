// Whether the raster library is linked as the command line asks: "static"
// (no shared raster library in the process) or "shared DIR" (loaded from
// DIR). 0, or 1 after printing why not.
#ifndef CONSUMER_LINKAGE_H
#define CONSUMER_LINKAGE_H

int check_linkage(int argc, char** argv);

#endif
