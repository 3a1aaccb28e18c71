// The meter's kernel and device tasks, built into this image unchanged.
#include "kernelcoop.cpp"
#include "proyecto_devices.cpp"
