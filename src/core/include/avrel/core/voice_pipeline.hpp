#pragma once
// The voice turn behind the services: the speaking pipeline, the turn
// pipeline over the controller, and the context every radio turn shares;
// each released transmission becomes one standby-ruled turn task.

#include <memory>

#include <avrel/core/services_start.hpp>

namespace avrel::core::main {

// Starts the radio player on the inputs' executor when it is not running yet.
std::shared_ptr<VoicePipeline> make_voice_pipeline(const StartInputs& in, PipelineParts parts, PipelineConfig config);

}  // namespace avrel::core::main
