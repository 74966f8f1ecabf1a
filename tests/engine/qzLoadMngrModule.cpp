// A loadable module that carries its own copy of the load manager, standing in for the
// engine's shared library in the test of what happens when the library unloads.
#include "engine/qzLoadMngr.h"

extern "C" __attribute__((visibility("default"))) int qzTestLeaseOneCore(const char* mutexName,
                                                                         const char* tableName,
                                                                         const char* sysfsRoot) {
  try {
    QzLoadMngr::configureInstance(QzLoadMngrConfig{mutexName, tableName, sysfsRoot});
    QzLoadMngr::instance()->leaseLeastUsedCore();
    return 0;
  } catch (...) {
    return 1;
  }
}
