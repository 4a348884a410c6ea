// "Previous", at most five page buttons, "Next".
import { Button } from '../../core/components';
import { pageButtons } from './paging';

export function Pager({ page, totalPages, onPage }: { page: number; totalPages: number; onPage(page: number): void }) {
  return (
    <div className="flex items-center gap-1" data-testid="pager">
      <Button variant="outline" size="sm" disabled={page <= 1} onClick={() => onPage(page - 1)}>
        Previous
      </Button>
      {pageButtons(page, totalPages).map((n) => (
        <Button key={n} variant={n === page ? 'default' : 'outline'} size="sm" aria-current={n === page ? 'page' : undefined} onClick={() => onPage(n)}>
          {n}
        </Button>
      ))}
      <Button variant="outline" size="sm" disabled={page >= totalPages} onClick={() => onPage(page + 1)}>
        Next
      </Button>
    </div>
  );
}
