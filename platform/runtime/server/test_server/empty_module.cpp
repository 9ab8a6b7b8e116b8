// A loadable module without the entry points of a server, for the failure
// paths of vxregsvr and activation. Tests only.
extern "C" int vxEmptyModuleMarker() { return 0; }
