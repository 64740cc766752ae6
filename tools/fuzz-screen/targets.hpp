/*
 * Declares the factories through which drivers get their fuzz targets.
 */
#pragma once
#include "engine.hpp"

namespace fuzz {
Target layout_target();
Target document_target();
} // namespace fuzz
