/*
 * Forwards the id unchanged to the process-wide backend manager's own lookup.
 */
#include "countries/qzBackendPresence.h"

#include "platform/qzBackend.h"

bool isBackendPresent(int32_t backendId) {
  return qz::BackendManager::getInstance().hasBackend(backendId);
}
