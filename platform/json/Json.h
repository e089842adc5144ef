#pragma once
// The JSON layer: values (JsonValue.h), parsing (JsonParse.h), the writer's escapes
// (JsonWriter.h) and number texts (JsonNumber.h).
#include "json/JsonNumber.h"
#include "json/JsonParse.h"
#include "json/JsonSource.h"
#include "json/JsonValue.h"
#include "json/JsonWriter.h"
