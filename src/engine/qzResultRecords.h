// The map from the full plate record to the short one, shared by the short-record frame exports
// and the per-plate query.
#ifndef QZ_ENGINE_QZRESULTRECORDS_H_
#define QZ_ENGINE_QZRESULTRECORDS_H_

#include "qz_lpr.h"

// Writes the short form of a plate record: id, box, text, both times, the location texts, the
// four confidences and the country, state, type and extra texts, each byte for byte. The short
// record has no place for the detector label, the characters, the candidates or the ranks.
void toShortRecord(const QZ_LPR_LPInfoEx& full, QZ_LPR_LPInfo* shortRecord);

#endif  // QZ_ENGINE_QZRESULTRECORDS_H_
