// Must be refused: no thinking form is called "sometimes".
import type Anthropic from '@anthropic-ai/sdk';
export const body: Anthropic.MessageCreateParamsNonStreaming = {
  model: 'claude-haiku-5-5',
  max_tokens: 320,
  thinking: { type: 'sometimes' },
  messages: [{ role: 'user', content: 'radio check' }],
};
