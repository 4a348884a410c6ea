import './assets/styles/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function App() {
  return <main>Quorel</main>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
