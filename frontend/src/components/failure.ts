// A failure as a screen shows it: the screen's own sentence, and the core's technical detail (an
// address, a decoding step, in the developer's words) that the line keeps folded away.
export interface Failure {
  text: string;
  detail: string;
}

export const plainFailure = (text: string): Failure => ({ text, detail: '' });
