// "Clinical Resources": the library's three tabs, following the app's current section.
import { BookOpen, FileText, Stethoscope } from 'lucide-react';
import { mergeClassNames } from '../../core/components';
import { useAppStore, type Section } from '../../core/stores';
import { TemplateManager } from './templates/TemplateManager';
import { MacrosPage } from './macros/MacrosPage';
import { PhysiciansPage } from './physicians/PhysiciansPage';

const TABS: Array<{ section: Section; label: string; icon: typeof FileText }> = [
  { section: 'library_templates', label: 'Report Templates', icon: FileText },
  { section: 'library_macros', label: 'Smart Macros', icon: BookOpen },
  { section: 'library_physicians', label: 'Referring Physicians', icon: Stethoscope },
];

export function LibraryPage({ activeSection }: { activeSection: Section }) {
  const setCurrentSection = useAppStore((s) => s.setCurrentSection);
  return (
    <div data-page="library" data-active-section={activeSection} className="h-full space-y-6 overflow-y-auto p-6">
      <header>
        <h1 className="text-2xl font-bold">Clinical Resources</h1>
        <p className="text-sm text-gray-500">Templates, macros, and physician preferences for streamlined reporting.</p>
      </header>
      <nav className="flex gap-2" role="tablist" aria-label="Library">
        {TABS.map(({ section, label, icon: Icon }) => (
          <button
            key={section}
            type="button"
            role="tab"
            aria-selected={activeSection === section}
            onClick={() => setCurrentSection(section)}
            className={mergeClassNames(
              'inline-flex items-center gap-2 rounded-md px-4 py-2 text-sm font-medium',
              activeSection === section ? 'bg-primary-500 text-white' : 'bg-gray-100 text-gray-600 hover:bg-gray-200 dark:bg-gray-800 dark:text-gray-300',
            )}
          >
            <Icon className="h-4 w-4" />
            {label}
          </button>
        ))}
      </nav>
      {activeSection === 'library_macros' ? <MacrosPage /> : activeSection === 'library_physicians' ? <PhysiciansPage /> : <TemplateManager />}
    </div>
  );
}
