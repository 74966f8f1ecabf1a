/* Licence-plate recognition engine: the public C interface. */
#ifndef QZ_LPR_H_
#define QZ_LPR_H_

#include <stdint.h>

#if defined(__cplusplus)
#define QZ_LPR_EXTERN_C extern "C"
#else
#define QZ_LPR_EXTERN_C
#endif
#define QZ_LPR_API QZ_LPR_EXTERN_C __attribute__((visibility("default")))

/* Writes the version text and its NUL (16 bytes) into `version`. */
QZ_LPR_API int32_t QZ_LPR_GetVersion(char* version);

#endif /* QZ_LPR_H_ */
