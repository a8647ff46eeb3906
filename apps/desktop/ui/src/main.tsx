import { render } from 'preact';
import { Frame } from './frame/Frame';
import './styles.css';

const root = document.getElementById('root');
if (root) render(<Frame />, root);
