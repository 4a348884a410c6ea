// "Smart Macros": the radiologist's standard phrasings per pathology.
export function MacrosPage() {
  return <div data-page="macros" />;
}
