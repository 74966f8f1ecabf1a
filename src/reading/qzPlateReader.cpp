#include "reading/qzPlateReader.h"

QzDetectorFacade::~QzDetectorFacade() = default;
