// Must be refused: num_predict belongs inside options.
import type { ChatRequest } from 'ollama';
export const body: ChatRequest = {
  model: 'llama3.1',
  messages: [{ role: 'user', content: 'ok' }],
  stream: false,
  num_predict: 1,
};
