// What the radiologist asked for: everything dictated after the report was made.

/** The transcript without the report's source text at its start, a leading ";" and the spaces after it; the whole transcript when nothing is left. */
export function instructionFrom(transcript: string, sourceText: string): string {
  const rest = sourceText !== '' && transcript.startsWith(sourceText) ? transcript.slice(sourceText.length) : transcript;
  const instruction = rest.replace(/^\s*;\s*/, '').trim();
  return instruction === '' ? transcript : instruction;
}

/** "Update report" shows while recording, or when the dictation says more than the report was made from. */
export function showsUpdateReport(isRecording: boolean, transcript: string, sourceText: string): boolean {
  return isRecording || (transcript.trim() !== '' && transcript.trim() !== sourceText.trim());
}
