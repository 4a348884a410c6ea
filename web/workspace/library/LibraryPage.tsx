import type { Section } from '../../core/stores';

export function LibraryPage({ activeSection }: { activeSection: Section }) {
  return <div data-page="library" data-active-section={activeSection} className="h-full" />;
}
