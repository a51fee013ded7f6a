#pragma once

#include "platform/documents/PDFDocument.h"
#include "platform/system/OptionalModule.h"

// The module's entry point (the module "pdf-poppler"): the document at `path` read by poppler,
// owned by the caller; null when poppler cannot open it.
VELOR_MODULE_ENTRY PDFDocument *velorOpenPDFDocument(const QString &path);
