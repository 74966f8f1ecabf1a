// Whether the sibling library reports a backend id as installed. Asked anew on every
// call; nothing is cached.
#ifndef QZ_COUNTRIES_QZBACKENDPRESENCE_H_
#define QZ_COUNTRIES_QZBACKENDPRESENCE_H_

#include <cstdint>

bool isBackendPresent(int32_t backendId);

#endif  // QZ_COUNTRIES_QZBACKENDPRESENCE_H_
