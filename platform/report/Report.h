#pragma once
// The banded report engine: layouts, data sets, barcodes, preparation, painting, PDF, printing,
// preview.
#include "report/Barcode.h"
#include "report/DataSet.h"
#include "report/Fonts.h"
#include "report/Layout.h"
#include "report/MemoText.h"
#include "report/Prepare.h"
#include "report/Preview.h"
#include "report/Render.h"
