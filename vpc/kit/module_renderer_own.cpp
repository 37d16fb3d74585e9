// For builds without libopenmpt: every module plays on the project's own replayer.

#include "vpc/kit/module_renderer.h"

std::unique_ptr<ModuleRenderer> ModuleRenderer::Load(std::vector<uint8_t> module,
                                                     const ModuleSettings& settings) {
  return LoadOwn(std::move(module), settings);
}
