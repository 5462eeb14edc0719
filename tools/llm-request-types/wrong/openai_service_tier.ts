// Must be refused: "urgent" is no service tier.
import type OpenAI from 'openai';
export const body: OpenAI.Chat.ChatCompletionCreateParamsNonStreaming = {
  model: 'gpt-6-luna',
  service_tier: 'urgent',
  messages: [{ role: 'user', content: 'radio check' }],
};
